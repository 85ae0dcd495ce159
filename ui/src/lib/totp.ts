// One-time codes (RFC 6238 over RFC 4226, HMAC-SHA-1), Base32 (RFC 4648)
// and the otpauth address that authenticator apps read.

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
const MAX_DIGITS = 10;

export interface TotpSecret {
  secret: Uint8Array<ArrayBuffer>;
  digits: number;
  period: number;
}

export interface TotpResult {
  code: string;
  period: number;
  remaining: number;
}

export function base32Encode(bytes: Uint8Array): string {
  let out = '';
  let bits = 0;
  let value = 0;
  for (const byte of bytes) {
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out += ALPHABET[(value >>> (bits - 5)) & 31];
      bits -= 5;
    }
    value &= (1 << bits) - 1;
  }
  if (bits > 0) out += ALPHABET[(value << (5 - bits)) & 31];
  return out;
}

/** Never fails: characters outside the alphabet are skipped. */
export function base32Decode(text: string): Uint8Array<ArrayBuffer> {
  const clean = text.replace(/=+$/, '').replace(/\s+/g, '').toUpperCase();
  const out: number[] = [];
  let bits = 0;
  let value = 0;
  for (const ch of clean) {
    const index = ALPHABET.indexOf(ch);
    if (index < 0) continue;
    value = ((value << 5) | index) & 0xffff;
    bits += 5;
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 0xff);
      bits -= 8;
    }
  }
  return new Uint8Array(out);
}

/** What a code field keeps of what is typed or pasted: the digits, at most
 *  six. */
export const codeDigits = (text: string) => text.replace(/\D/g, '').slice(0, 6);

/** Leaves only the code's digits in a field and answers them. Set back at
 *  once: an unchanged state would leave the dropped characters in it. */
export function keepCodeDigits(field: { value: string }): string {
  field.value = codeDigits(field.value);
  return field.value;
}

export function newTotpSecret(): string {
  const bytes = new Uint8Array(20);
  crypto.getRandomValues(bytes);
  return base32Encode(bytes);
}

export function otpauthUri(secret: string, account = 'vault', issuer = 'Quorvane Vault'): string {
  return (
    'otpauth://totp/' +
    encodeURIComponent(`${issuer}:${account}`) +
    '?secret=' +
    secret +
    '&issuer=' +
    encodeURIComponent(issuer) +
    '&algorithm=SHA1&digits=6&period=30'
  );
}

function positive(text: string | null, fallback: number): number {
  const n = text === null ? NaN : Number(text);
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

export function parseTotpSecret(text: string): TotpSecret | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  let secret = trimmed;
  let digits = 6;
  let period = 30;
  if (trimmed.toLowerCase().startsWith('otpauth://')) {
    let url: URL;
    try {
      url = new URL(trimmed);
    } catch {
      return null;
    }
    secret = url.searchParams.get('secret') ?? '';
    // A code carries at most 10 significant digits (the value is below
    // 2^31); a larger count from an imported item would only pad zeros and,
    // unbounded, could stall the page building the text.
    digits = Math.min(Math.floor(positive(url.searchParams.get('digits'), 6)), MAX_DIGITS) || 6;
    period = positive(url.searchParams.get('period'), 30);
  }
  const bytes = base32Decode(secret);
  if (bytes.length === 0) return null;
  return { secret: bytes, digits, period };
}

export async function totpCode(text: string, nowMs: number): Promise<TotpResult | null> {
  const parsed = parseTotpSecret(text);
  if (!parsed) return null;
  const { secret, digits, period } = parsed;
  const t = Math.floor(nowMs / 1000);
  const counter = Math.floor(t / period);
  const remaining = period - (t % period);
  const message = new Uint8Array(8);
  const view = new DataView(message.buffer);
  view.setUint32(0, Math.floor(counter / 2 ** 32));
  view.setUint32(4, counter % 2 ** 32);
  const key = await crypto.subtle.importKey('raw', secret, { name: 'HMAC', hash: 'SHA-1' }, false, ['sign']);
  const mac = new Uint8Array(await crypto.subtle.sign('HMAC', key, message));
  const offset = mac[mac.length - 1] & 0x0f;
  const value = new DataView(mac.buffer).getUint32(offset) & 0x7fffffff;
  const code = (value % 10 ** digits).toString().padStart(digits, '0');
  return { code, period, remaining };
}
