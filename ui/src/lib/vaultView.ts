// What the vault screen derives from the loaded summaries: the counts of the
// sidebar, the list the current filter and search leave, the list's title and
// which pane the detail column shows. Every function here is one pass over
// the items, so a keystroke in the search field costs the same at 10,000
// items as the rows it matches.
import type { ItemKind, ItemRecord, ItemSummary, Meta } from '../api/types';
import { ITEM_KINDS, isItemKind, kindInfo } from './items';

export interface Counts {
  all: number;
  fav: number;
  archived: number;
  kinds: Record<ItemKind, number>;
  // Live items per non-empty folder value (members and folders alike).
  folders: Map<string, number>;
}

export function countItems(items: readonly ItemSummary[]): Counts {
  const kinds = { login: 0, card: 0, note: 0, identity: 0 } as Record<ItemKind, number>;
  const folders = new Map<string, number>();
  let all = 0;
  let fav = 0;
  for (const item of items) {
    if (item.archived) continue;
    all++;
    if (item.favorite) fav++;
    if (item.kind in kinds) kinds[item.kind]++;
    if (item.folder !== '') folders.set(item.folder, (folders.get(item.folder) ?? 0) + 1);
  }
  return { all, fav, archived: items.length - all, kinds, folders };
}

// The lower-cased searchable fields of each item, made once per loaded list
// rather than once per keystroke.
export type SearchIndex = readonly (readonly [string, string, string])[];

export function buildSearchIndex(items: readonly ItemSummary[]): SearchIndex {
  return items.map((i) => [i.title.toLowerCase(), i.username.toLowerCase(), i.url.toLowerCase()] as const);
}

/** The search index of `items`, made the first time it is asked for: a list
 *  is shown before anything in it is searched. */
export function lazySearchIndex(items: readonly ItemSummary[]): () => SearchIndex {
  let index: SearchIndex | undefined;
  return () => (index ??= buildSearchIndex(items));
}

function passesFilter(item: ItemSummary, filter: string): boolean {
  if (filter === 'all' || filter === 'archived') return true;
  if (filter === 'fav') return item.favorite;
  if (isItemKind(filter)) return item.kind === filter;
  return item.folder === filter;
}

// `searchIndex` is asked for only when there is something to search for.
export function shownItems(
  items: readonly ItemSummary[],
  searchIndex: () => SearchIndex,
  filter: string,
  search: string,
): ItemSummary[] {
  const wantArchived = filter === 'archived';
  const query = search.trim().toLowerCase();
  const index = query === '' ? [] : searchIndex();
  const shown: ItemSummary[] = [];
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    if (item.archived !== wantArchived || !passesFilter(item, filter)) continue;
    if (query !== '') {
      const [title, username, url] = index[i];
      if (!title.includes(query) && !username.includes(query) && !url.includes(query)) continue;
    }
    shown.push(item);
  }
  return shown;
}

export function entryName(meta: Meta, id: string): string | undefined {
  return (meta.members.find((m) => m.id === id) ?? meta.folders.find((f) => f.id === id))?.name;
}

export function listTitle(filter: string, meta: Meta): string {
  if (filter === 'all') return 'All items';
  if (filter === 'fav') return 'Favorites';
  if (filter === 'archived') return 'Archive';
  if (isItemKind(filter)) return kindInfo(filter).plural;
  return entryName(meta, filter) ?? 'Folder';
}

export type DetailPane = 'new' | 'edit' | 'view' | 'dashboard';

export function detailPane(mode: 'view' | 'edit' | 'new', record: ItemRecord | null): DetailPane {
  if (record === null) return 'dashboard';
  return mode;
}

// The newest live items, newest first; equal stamps keep the list order.
export function recentItems(items: readonly ItemSummary[], limit = 4): ItemSummary[] {
  const top: ItemSummary[] = [];
  for (const item of items) {
    if (item.archived) continue;
    let at = top.length;
    while (at > 0 && top[at - 1].updated_at < item.updated_at) at--;
    if (at < limit) {
      top.splice(at, 0, item);
      if (top.length > limit) top.pop();
    }
  }
  return top;
}

// Whether the filter names a family member or a folder (new items start in it).
export function isEntryFilter(filter: string, meta: Meta): boolean {
  return entryName(meta, filter) !== undefined;
}

export { ITEM_KINDS };
