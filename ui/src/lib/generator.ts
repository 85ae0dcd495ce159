// Random passwords from chosen character sets, drawn from the webview's
// cryptographic random source.

export interface GeneratorOptions {
  length: number;
  upper: boolean;
  lower: boolean;
  digits: boolean;
  symbols: boolean;
  avoidAmbiguous: boolean;
}

export const GENERATOR_DEFAULTS: GeneratorOptions = {
  length: 20,
  upper: true,
  lower: true,
  digits: true,
  symbols: true,
  avoidAmbiguous: true,
};

type Sets = Record<'upper' | 'lower' | 'digits' | 'symbols', string>;

export const CHARSETS: Sets = {
  upper: 'ABCDEFGHIJKLMNOPQRSTUVWXYZ',
  lower: 'abcdefghijklmnopqrstuvwxyz',
  digits: '0123456789',
  symbols: '!@#$%^&*()-_=+[]{};:,.?/',
};

// Without the look-alikes I, O, l, 0, 1 and /.
export const CHARSETS_UNAMBIGUOUS: Sets = {
  upper: 'ABCDEFGHJKLMNPQRSTUVWXYZ',
  lower: 'abcdefghijkmnopqrstuvwxyz',
  digits: '23456789',
  symbols: '!@#$%^&*()-_=+[]{};:,.?',
};

export function generatePassword(options: GeneratorOptions): string {
  const sets = options.avoidAmbiguous ? CHARSETS_UNAMBIGUOUS : CHARSETS;
  let pool = '';
  for (const key of ['upper', 'lower', 'digits', 'symbols'] as const) {
    if (options[key]) pool += sets[key];
  }
  if (!pool) pool = sets.lower;
  const length = Math.max(0, Math.floor(options.length));
  const random = new Uint32Array(length);
  crypto.getRandomValues(random);
  let out = '';
  for (let i = 0; i < length; i++) out += pool[random[i] % pool.length];
  return out;
}
