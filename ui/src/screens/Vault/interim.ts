// Stand-ins for shared helpers that are still to come (clipboard, theme,
// generator); each is replaced by the shared one when it lands.
import { platform } from '../../api/platform';

export const copyText = (text: string) => platform.writeClipboard(text);
export const clearClipboard = () => platform.writeClipboard('').catch(() => {});

export const currentTheme = () => document.documentElement.getAttribute('data-theme') ?? 'dark';
export const setTheme = (theme: string) => document.documentElement.setAttribute('data-theme', theme);

export interface GeneratorOptions {
  length: number;
  upper: boolean;
  lower: boolean;
  digits: boolean;
  symbols: boolean;
  avoidAmbiguous: boolean;
}
export const GENERATOR_DEFAULTS: GeneratorOptions = { length: 20, upper: true, lower: true, digits: true, symbols: true, avoidAmbiguous: true };
export function generatePassword(o: GeneratorOptions): string {
  const sets = o.avoidAmbiguous
    ? ['ABCDEFGHJKLMNPQRSTUVWXYZ', 'abcdefghijkmnopqrstuvwxyz', '23456789', '!@#$%^&*()-_=+[]{};:,.?']
    : ['ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz', '0123456789', '!@#$%^&*()-_=+[]{};:,.?/'];
  const pool = [o.upper, o.lower, o.digits, o.symbols].map((on, i) => (on ? sets[i] : '')).join('') || sets[1];
  const r = crypto.getRandomValues(new Uint32Array(o.length));
  return Array.from(r, (v) => pool[v % pool.length]).join('');
}
export function passwordScore(p: string): number {
  if (!p) return 0;
  const classes = [/[a-z]/, /[A-Z]/, /[0-9]/, /[^A-Za-z0-9]/].filter((r) => r.test(p)).length;
  return Math.min(4, (p.length >= 8 ? 1 : 0) + (p.length >= 12 ? 1 : 0) + (p.length >= 16 ? 1 : 0) + (classes >= 3 ? 1 : 0));
}
export const STRENGTH_COLOURS = ['danger', 'danger', 'warning', 'warning', 'success'];
