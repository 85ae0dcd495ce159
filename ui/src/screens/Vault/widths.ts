// The stored widths of the sidebar and the item list.
export const SIDEBAR = { key: 'vault-sidebar-w', initial: 188, min: 150, max: 340 };
export const LIST = { key: 'vault-list-w', initial: 248, min: 200, max: 640 };

export type Column = typeof SIDEBAR;

// A missing, zero or non-numeric value gives the default; a stored value is
// used as it is, outside the drag limits too.
export function storedWidth(column: Column): number {
  try {
    const n = Number(localStorage.getItem(column.key) ?? '');
    return Number.isFinite(n) && n !== 0 ? n : column.initial;
  } catch {
    return column.initial;
  }
}

export function storeWidth(column: Column, width: number) {
  try {
    localStorage.setItem(column.key, String(width));
  } catch {
    // A full or refused storage only loses the width for the next start.
  }
}

export function dragWidth(column: Column, start: number, moved: number): number {
  return Math.min(column.max, Math.max(column.min, Math.round(start + moved)));
}
