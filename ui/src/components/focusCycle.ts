// What Tab may stop on. Only what is drawn counts: a closed section's
// buttons or a hidden field are no stop.
const TABBABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function tabStops(box: HTMLElement): HTMLElement[] {
  const all = Array.from(box.querySelectorAll<HTMLElement>(TABBABLE)).filter((el) => el.tabIndex >= 0);
  // Without a layout (a test's DOM) nothing has a box; take them all.
  if (box.getClientRects().length === 0) return all;
  return all.filter((el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden');
}

/** Tab (`e`) from the last stop in `box` goes to its first, Shift+Tab from
 *  the first to its last, and from outside `box` into it: the focus never
 *  leaves `box`, nor rests on nothing. */
export function cycleFocus(e: KeyboardEvent, box: HTMLElement) {
  const stops = tabStops(box);
  const at = stops.indexOf(document.activeElement as HTMLElement);
  let next: HTMLElement | undefined;
  if (stops.length === 0) next = box;
  else if (at === -1) next = e.shiftKey ? stops[stops.length - 1] : stops[0];
  else if (e.shiftKey && at === 0) next = stops[stops.length - 1];
  else if (!e.shiftKey && at === stops.length - 1) next = stops[0];
  if (next) {
    e.preventDefault();
    next.focus();
  }
}
