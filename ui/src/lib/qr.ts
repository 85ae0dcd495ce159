// QR codes for the pairing code and the authenticator address, drawn by the
// page as PNG data addresses (the page's image policy allows data:).
import { toDataURL } from 'qrcode';

/** A QR code of the text, `width` pixels wide with a one-module quiet zone. */
export function qrDataUrl(text: string, width: number): Promise<string> {
  return toDataURL(text, { margin: 1, width });
}
