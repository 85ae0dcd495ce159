// Display settings kept in the webview's storage, never in the vault: the
// preferences shared by every profile, and each profile's theme and accent.

export interface Prefs {
  showFavorites: boolean;
  showFamily: boolean;
  showFolders: boolean;
  showCategories: boolean;
  /** Minutes without input before the vault locks; 0 is off. */
  autoLockMin: number;
}

export const PREFS_DEFAULTS: Prefs = {
  showFavorites: true,
  showFamily: true,
  showFolders: true,
  showCategories: true,
  autoLockMin: 15,
};

export type Theme = 'light' | 'dark';

export interface Accent {
  id: string;
  name: string;
  light: { primary: string; hover: string };
  dark: { primary: string; hover: string };
  onPrimary?: string;
}

const accent = (
  id: string,
  name: string,
  light: [string, string],
  dark: [string, string],
  onPrimary?: string,
): Accent => ({
  id,
  name,
  light: { primary: light[0], hover: light[1] },
  dark: { primary: dark[0], hover: dark[1] },
  ...(onPrimary ? { onPrimary } : {}),
});

export const ACCENTS: readonly Accent[] = [
  accent('violet', 'Violet', ['#7C3AED', '#6D28D9'], ['#8B5CF6', '#A78BFA']),
  accent('indigo', 'Indigo', ['#4F46E5', '#4338CA'], ['#6366F1', '#818CF8']),
  accent('blue', 'Blue', ['#2563EB', '#1D4ED8'], ['#3B82F6', '#60A5FA']),
  accent('cyan', 'Cyan', ['#0891B2', '#0E7490'], ['#06B6D4', '#22D3EE']),
  accent('teal', 'Teal', ['#0D9488', '#0F766E'], ['#14B8A6', '#2DD4BF']),
  accent('emerald', 'Emerald', ['#059669', '#047857'], ['#10B981', '#34D399']),
  accent('amber', 'Amber', ['#D97706', '#B45309'], ['#F59E0B', '#FBBF24'], '#1B1205'),
  accent('rose', 'Rose', ['#E11D48', '#BE123C'], ['#F43F5E', '#FB7185']),
  accent('pink', 'Pink', ['#DB2777', '#BE185D'], ['#EC4899', '#F472B6']),
  accent('graphite', 'Graphite', ['#334155', '#1E293B'], ['#64748B', '#94A3B8']),
];

const PREFS_KEY = 'quorvane-prefs';
const THEME_KEY = 'quorvane-theme';
const ACCENT_KEY = 'quorvane-accent';
const ACCENT_PROPERTIES = [
  '--quorvane-primary',
  '--quorvane-primary-hover',
  '--quorvane-primary-rgb',
  '--quorvane-focus',
  '--quorvane-on-primary',
];

// Storage may be missing or refuse access; every read and write survives it.
function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // the setting lasts until the page goes
  }
}

export function loadPrefs(): Prefs {
  try {
    const text = read(PREFS_KEY);
    if (text === null) return { ...PREFS_DEFAULTS };
    const stored: unknown = JSON.parse(text);
    if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) {
      return { ...PREFS_DEFAULTS };
    }
    // Stored keys win over the defaults; a value of the wrong type (a hand
    // edit, an older page) would only make the timer or the sidebar misbehave.
    const prefs = { ...PREFS_DEFAULTS };
    for (const key of Object.keys(PREFS_DEFAULTS) as (keyof Prefs)[]) {
      const value = (stored as Record<string, unknown>)[key];
      if (typeof value === typeof PREFS_DEFAULTS[key]) (prefs as Record<string, unknown>)[key] = value;
    }
    return prefs;
  } catch {
    return { ...PREFS_DEFAULTS };
  }
}

export function savePrefs(prefs: Prefs): void {
  write(PREFS_KEY, JSON.stringify(prefs));
}

let scope = 'default';

export function setThemeProfile(id: string): void {
  scope = id || 'default';
}

export function themeProfile(): string {
  return scope;
}

export function storedTheme(): Theme | null {
  const value = read(`${THEME_KEY}:${scope}`) ?? read(THEME_KEY);
  return value === 'light' || value === 'dark' ? value : null;
}

export function currentTheme(): Theme {
  return document.documentElement.getAttribute('data-theme') === 'light' ? 'light' : 'dark';
}

function applyTheme(theme: Theme): void {
  document.documentElement.setAttribute('data-theme', theme);
}

export function initTheme(): void {
  setThemeProfile('default');
  applyTheme(storedTheme() ?? 'dark');
}

export function applyProfileTheme(): void {
  applyTheme(storedTheme() ?? currentTheme());
}

export function setTheme(theme: Theme): void {
  applyTheme(theme);
  write(`${THEME_KEY}:${scope}`, theme);
  applyAccent(theme);
}

export function storedAccent(): string {
  const value = read(`${ACCENT_KEY}:${scope}`) ?? read(ACCENT_KEY);
  return ACCENTS.some((a) => a.id === value) ? (value as string) : 'violet';
}

function rgb(hex: string): string {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255].join(', ');
}

export function applyAccent(theme: Theme): void {
  const id = storedAccent();
  const a = ACCENTS.find((x) => x.id === id) ?? ACCENTS[0];
  const colors = theme === 'dark' ? a.dark : a.light;
  const style = document.documentElement.style;
  style.setProperty('--quorvane-primary', colors.primary);
  style.setProperty('--quorvane-primary-hover', colors.hover);
  style.setProperty('--quorvane-primary-rgb', rgb(colors.primary));
  style.setProperty('--quorvane-focus', `rgba(${rgb(colors.primary)}, 0.38)`);
  style.setProperty('--quorvane-on-primary', a.onPrimary ?? '#FFFFFF');
}

export function saveAccent(id: string, theme: Theme): void {
  write(`${ACCENT_KEY}:${scope}`, id);
  applyAccent(theme);
}

export function clearAccent(): void {
  const style = document.documentElement.style;
  for (const p of ACCENT_PROPERTIES) style.removeProperty(p);
}
