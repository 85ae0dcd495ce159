// Whether the first-run notice was acknowledged on this installation (all
// profiles share it).
const KEY = 'quorvane.disclosure.v1';

/** True when the notice is due: nothing (or an empty value) stored. A
 *  storage that cannot be read shows nothing. */
export function disclosureDue(): boolean {
  try {
    return !localStorage.getItem(KEY);
  } catch {
    return false;
  }
}

export function acknowledgeDisclosure(): void {
  try {
    localStorage.setItem(KEY, '1');
  } catch {
    // shown again next time
  }
}
