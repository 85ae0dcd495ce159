// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { base32Decode, base32Encode, newTotpSecret, otpauthUri, parseTotpSecret, totpCode } from './totp';

// RFC 6238, appendix B: the SHA-1 key is the ASCII text "12345678901234567890".
const RFC_SECRET = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';
const RFC_VECTORS: [number, string][] = [
  [59, '94287082'],
  [1111111109, '07081804'],
  [1111111111, '14050471'],
  [1234567890, '89005924'],
  [2000000000, '69279037'],
  [20000000000, '65353130'],
];

describe('totpCode', () => {
  it.each(RFC_VECTORS)('at %i s gives %s at 8 digits and its last 6 at 6', async (t, code) => {
    const eight = await totpCode(`otpauth://totp/x?secret=${RFC_SECRET}&digits=8`, t * 1000);
    expect(eight?.code).toBe(code);
    expect((await totpCode(RFC_SECRET, t * 1000))?.code).toBe(code.slice(2));
  });

  it.each([
    ['lower case', RFC_SECRET.toLowerCase()],
    ['groups', 'GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ'],
    ['padding', `${RFC_SECRET}====`],
    ['an otpauth URI asking for SHA-256', `otpauth://totp/x?secret=${RFC_SECRET}&algorithm=SHA256`],
  ])('reads a secret in %s as the bare one', async (_what, text) => {
    expect((await totpCode(text, 59_000))?.code).toBe('287082');
  });

  it.each([
    [0, 30],
    [29_999, 1],
    [30_000, 30],
  ])('at %i ms has %i s remaining', async (ms, remaining) => {
    expect((await totpCode(RFC_SECRET, ms))?.remaining).toBe(remaining);
  });

  it('keeps an 8-digit, 60-second code for the whole period', async () => {
    const uri = `otpauth://totp/x?secret=${RFC_SECRET}&digits=8&period=60`;
    const a = await totpCode(uri, 60_000);
    expect(a).toMatchObject({ period: 60, remaining: 60 });
    expect(a?.code).toMatch(/^\d{8}$/);
    expect((await totpCode(uri, 119_999))?.code).toBe(a?.code);
    expect((await totpCode(uri, 120_000))?.code).not.toBe(a?.code);
  });

  it.each([
    ['', null],
    ['   ', null],
    ['-0189-', null],
    ['otpauth://totp/x?digits=6', null],
    ['otpauth://', null],
  ])('gives no code for %j', async (text, expected) => {
    expect(await totpCode(text, 0)).toBe(expected);
  });
});

describe('parseTotpSecret', () => {
  it.each([
    ['digits=0&period=0', 6, 30],
    ['digits=x&period=x', 6, 30],
    ['digits=8&period=45', 8, 45],
    ['digits=1000000000', 10, 30],
  ])('reads %s as %i digits every %i s', (query, digits, period) => {
    expect(parseTotpSecret(`otpauth://totp/x?secret=${RFC_SECRET}&${query}`)).toMatchObject({
      digits,
      period,
    });
  });
});

describe('base32', () => {
  const text = (s: string) => new TextEncoder().encode(s);
  // RFC 4648, section 10, without the padding.
  it.each([
    ['', ''],
    ['f', 'MY'],
    ['fo', 'MZXQ'],
    ['foo', 'MZXW6'],
    ['foob', 'MZXW6YQ'],
    ['fooba', 'MZXW6YTB'],
    ['foobar', 'MZXW6YTBOI'],
  ])('encodes %j as %j and back', (plain, encoded) => {
    expect(base32Encode(text(plain))).toBe(encoded);
    expect(base32Decode(encoded)).toEqual(text(plain));
  });

  it('skips characters outside the alphabet', () => {
    expect(base32Decode('MZ-XW1 6Y08TB9OI==')).toEqual(text('foobar'));
  });

  it('makes new secrets of 32 characters from the alphabet', () => {
    for (let i = 0; i < 20; i++) expect(newTotpSecret()).toMatch(/^[A-Z2-7]{32}$/);
  });
});

describe('otpauthUri', () => {
  it('encodes the label and the issuer and fixes the code settings', () => {
    expect(otpauthUri('ABC')).toBe(
      'otpauth://totp/Quorvane%20Vault%3Avault?secret=ABC&issuer=Quorvane%20Vault&algorithm=SHA1&digits=6&period=30',
    );
    expect(otpauthUri('ABC', "a.b!~*'()_-", 'Ä & Co')).toBe(
      "otpauth://totp/%C3%84%20%26%20Co%3Aa.b!~*'()_-?secret=ABC&issuer=%C3%84%20%26%20Co&algorithm=SHA1&digits=6&period=30",
    );
  });
});
