// The system clipboard. The program's own clipboard facility first: it works
// from a timer and while another window has the focus, which the webview's
// clipboard interface does not. The copy command is the fallback for a page
// outside the program.
import { platform } from '../api/platform';

/** How long a copied secret stays on the clipboard. */
export const CLEAR_AFTER_MS = 25_000;

function copyWithCommand(text: string): void {
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  area.style.top = '0';
  area.style.left = '0';
  document.body.appendChild(area);
  try {
    area.select();
    document.execCommand('copy');
  } finally {
    area.remove();
  }
}

/** Puts the text on the clipboard; completes when it is there or the
 *  fallback has run. */
export async function copyText(text: string): Promise<void> {
  try {
    await platform.writeClipboard(text);
  } catch {
    try {
      copyWithCommand(text);
    } catch {
      // nothing else to try
    }
  }
}

/** Empties the clipboard; never fails. */
export async function clearClipboard(): Promise<void> {
  try {
    await platform.writeClipboard('');
  } catch {
    // nothing to do: the page has no other way that works unprompted
  }
}

/** Copies a secret and clears the clipboard CLEAR_AFTER_MS later, whatever it
 *  holds by then. The timer belongs to the page, not to a screen, so a lock
 *  or a closed screen in between does not keep the secret on the clipboard. */
export async function copySecret(text: string): Promise<void> {
  await copyText(text);
  setTimeout(() => void clearClipboard(), CLEAR_AFTER_MS);
}
