// Stand-in for the shared one-time-code helper, replaced when it lands.
export interface TotpResult { code: string; period: number; remaining: number }

function b32(text: string): Uint8Array<ArrayBuffer> {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  const out: number[] = [];
  let bits = 0;
  let value = 0;
  for (const ch of text.replace(/=+$/, '').replace(/\s/g, '').toUpperCase()) {
    const i = alphabet.indexOf(ch);
    if (i < 0) continue;
    value = (value << 5) | i;
    bits += 5;
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 255);
      bits -= 8;
    }
  }
  return new Uint8Array(out);
}

export async function totpCode(text: string, now: number): Promise<TotpResult | null> {
  let secret = text.trim();
  let digits = 6;
  let period = 30;
  if (secret === '') return null;
  if (secret.toLowerCase().startsWith('otpauth://')) {
    let url: URL;
    try { url = new URL(secret); } catch { return null; }
    secret = url.searchParams.get('secret') ?? '';
    digits = Number(url.searchParams.get('digits')) || 6;
    period = Number(url.searchParams.get('period')) || 30;
  }
  const key = b32(secret);
  if (key.length === 0) return null;
  const t = Math.floor(now / 1000);
  const counter = Math.floor(t / period);
  const msg = new Uint8Array(8);
  new DataView(msg.buffer).setUint32(0, Math.floor(counter / 2 ** 32));
  new DataView(msg.buffer).setUint32(4, counter % 2 ** 32);
  const k = await crypto.subtle.importKey('raw', key, { name: 'HMAC', hash: 'SHA-1' }, false, ['sign']);
  const mac = new Uint8Array(await crypto.subtle.sign('HMAC', k, msg));
  const o = mac[mac.length - 1] & 15;
  const v = new DataView(mac.buffer).getUint32(o) & 0x7fffffff;
  return { code: String(v % 10 ** digits).padStart(digits, '0'), period, remaining: period - (t % period) };
}
