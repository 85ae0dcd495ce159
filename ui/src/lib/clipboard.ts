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

// `clearAfterMs` tells the program that the text is a secret, cleared then.
async function copy(text: string, clearAfterMs?: number): Promise<boolean> {
  try {
    await platform.writeClipboard(text, clearAfterMs);
    return true;
  } catch {
    try {
      copyWithCommand(text);
    } catch {
      // nothing else to try
    }
    return false;
  }
}

/** Puts the text on the clipboard; completes when it is there or the
 *  fallback has run. True when the program's clipboard took it (and so can
 *  take the clear later); false when only the page's fallback was left. */
export function copyText(text: string): Promise<boolean> {
  return copy(text);
}

// The copy command ignores an empty selection, so the clear answers the
// copy event itself with the empty text. Works only where the webview
// still lets the page copy (shortly after a click).
function clearWithCopyEvent(): boolean {
  // A clear may come due after the page (or a test's document) is gone.
  if (typeof document === 'undefined') return false;
  const onCopy = (e: ClipboardEvent) => {
    e.clipboardData?.setData('text/plain', '');
    e.preventDefault();
  };
  try {
    document.addEventListener('copy', onCopy);
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    document.removeEventListener('copy', onCopy);
  }
}

/** Empties the clipboard; never fails. True when it was emptied. */
export async function clearClipboard(): Promise<boolean> {
  try {
    await platform.writeClipboard('');
    return true;
  } catch {
    return clearWithCopyEvent();
  }
}

// The clear that the last secret copied through the program is waiting for.
let pendingClear: ReturnType<typeof setTimeout> | undefined;

/** Copies a secret and clears the clipboard CLEAR_AFTER_MS later, whatever it
 *  holds by then. The timer belongs to the page, not to a screen, so a lock
 *  or a closed screen in between does not keep the secret on the clipboard.
 *  A copy that the program's clipboard took replaces the earlier secret
 *  there, so the earlier secret's clear is dropped rather than let it cut the
 *  new copy short; after a copy that only the fallback tried, it stays due.
 *  The program is told, so that the secret goes also when the program ends
 *  first or this timer is lost with the page's render process.
 *  True when the clear can be promised (see copyText). */
export async function copySecret(text: string): Promise<boolean> {
  const native = await copy(text, CLEAR_AFTER_MS);
  if (native) clearTimeout(pendingClear);
  pendingClear = setTimeout(() => void clearClipboard(), CLEAR_AFTER_MS);
  return native;
}
