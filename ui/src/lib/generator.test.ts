// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { CHARSETS, CHARSETS_UNAMBIGUOUS, GENERATOR_DEFAULTS, generatePassword } from './generator';
import { passwordScore } from './strength';

const only = (pool: string) => new RegExp(`^[${pool.replace(/[\]\\^-]/g, '\\$&')}]*$`);

describe('generatePassword', () => {
  const none = { upper: false, lower: false, digits: false, symbols: false };
  it.each([
    ['the defaults', GENERATOR_DEFAULTS, 20, Object.values(CHARSETS_UNAMBIGUOUS).join('')],
    [
      'every set, look-alikes kept',
      { ...GENERATOR_DEFAULTS, avoidAmbiguous: false, length: 64 },
      64,
      Object.values(CHARSETS).join(''),
    ],
    [
      'no set, without look-alikes',
      { ...GENERATOR_DEFAULTS, ...none, length: 40 },
      40,
      CHARSETS_UNAMBIGUOUS.lower,
    ],
    [
      'no set, look-alikes kept',
      { ...GENERATOR_DEFAULTS, ...none, avoidAmbiguous: false, length: 40 },
      40,
      CHARSETS.lower,
    ],
    [
      'digits only, without look-alikes',
      { ...GENERATOR_DEFAULTS, ...none, digits: true, length: 32 },
      32,
      '23456789',
    ],
    [
      'symbols only',
      { ...GENERATOR_DEFAULTS, ...none, symbols: true, avoidAmbiguous: false, length: 30 },
      30,
      CHARSETS.symbols,
    ],
    ['length 0', { ...GENERATOR_DEFAULTS, length: 0 }, 0, ''],
  ])('with %s gives %i characters of the pool', (_what, options, length, pool) => {
    for (let i = 0; i < 10; i++) {
      const password = generatePassword(options);
      expect(password).toHaveLength(length);
      expect(password).toMatch(only(pool));
    }
  });

  it('holds pools of 86 and 80 characters', () => {
    expect(Object.values(CHARSETS).join('')).toHaveLength(86);
    expect(Object.values(CHARSETS_UNAMBIGUOUS).join('')).toHaveLength(80);
  });
});

describe('passwordScore', () => {
  it.each([
    ['', 0],
    ['abcdefgh', 1],
    ['abcDEF12', 2],
    ['aB3$xyz', 1],
    ['abcdefghijkl', 2],
    ['            ', 2],
    ['abcdefghijklmnop', 3],
    ['abcdefghijklmnO1', 4],
    ['Tr0ub4dor&3xtra!!', 4],
    ['äöüäöüäö', 1],
  ])('rates %j %i', (password, score) => {
    expect(passwordScore(password)).toBe(score);
  });
});
