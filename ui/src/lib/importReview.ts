// What the import review derives from its rows: the rows the filters leave,
// the counts per kind, the selection and the names of the targets. Pure, so
// the review at 10,000 rows costs one pass per change.
import type { ItemKind, ItemRecord, Meta } from '../api/types';

export interface ReviewRow {
  record: ItemRecord;
  include: boolean;
}

export type KindFilter = 'all' | ItemKind;

export const REVIEW_KINDS: readonly { key: ItemKind; label: string }[] = [
  { key: 'login', label: 'Login' },
  { key: 'card', label: 'Card' },
  { key: 'note', label: 'Note' },
  { key: 'identity', label: 'Identity' },
];

export const reviewKindLabel = (kind: string) => REVIEW_KINDS.find((k) => k.key === kind)?.label ?? 'Login';

export function toRows(items: readonly ItemRecord[]): ReviewRow[] {
  return items.map((record) => ({ record: { ...record }, include: true }));
}

/** The lower-cased text a search looks in, made once per row. */
export function searchText(record: ItemRecord): string {
  return `${record.title} ${record.username} ${record.url}`.toLowerCase();
}

/** Indexes of the rows that pass the kind filter and the search. */
export function shownRows(
  rows: readonly ReviewRow[],
  texts: readonly string[],
  kind: KindFilter,
  search: string,
): number[] {
  const query = search.trim().toLowerCase();
  const shown: number[] = [];
  for (let i = 0; i < rows.length; i++) {
    if (kind !== 'all' && rows[i].record.kind !== kind) continue;
    if (query !== '' && !texts[i].includes(query)) continue;
    shown.push(i);
  }
  return shown;
}

export type KindCounts = Record<'all' | ItemKind, number>;

/** Counted over every row, not only the shown ones. */
export function kindCounts(rows: readonly ReviewRow[]): KindCounts {
  const counts: KindCounts = { all: rows.length, login: 0, card: 0, note: 0, identity: 0 };
  for (const row of rows) if (row.record.kind in counts) counts[row.record.kind]++;
  return counts;
}

export const selectedCount = (rows: readonly ReviewRow[]) =>
  rows.reduce((n, r) => n + (r.include ? 1 : 0), 0);

/** Sets the include flag of the shown rows; hidden rows keep theirs. */
export function setIncluded(
  rows: readonly ReviewRow[],
  shown: readonly number[],
  include: boolean,
): ReviewRow[] {
  const next = rows.slice();
  for (const i of shown) if (next[i].include !== include) next[i] = { ...next[i], include };
  return next;
}

/** Puts the shown records in the target (the empty target takes them out of any). */
export function assignShown(
  rows: readonly ReviewRow[],
  shown: readonly number[],
  folder: string,
): ReviewRow[] {
  const next = rows.slice();
  for (const i of shown) next[i] = { ...next[i], record: { ...next[i].record, folder } };
  return next;
}

export function targetName(meta: Meta, id: string): string {
  return meta.members.find((m) => m.id === id)?.name ?? meta.folders.find((f) => f.id === id)?.name ?? '';
}

/** The records to store, in row order, with the user's assignments. */
export const includedRecords = (rows: readonly ReviewRow[]) =>
  rows.filter((r) => r.include).map((r) => r.record);

/** Whether the user changed anything a careless key would throw away. */
export const reviewEdited = (rows: readonly ReviewRow[], items: readonly ItemRecord[]) =>
  rows.some((r, i) => !r.include || r.record.folder !== items[i].folder);
