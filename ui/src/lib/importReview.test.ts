// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ItemKind, ItemRecord } from '../api/types';
import {
  assignShown,
  includedRecords,
  kindCounts,
  reviewEdited,
  searchText,
  selectedCount,
  setIncluded,
  shownRows,
  targetName,
  toRows,
  type KindFilter,
} from './importReview';
import { newItemRecord } from './items';

const rec = (kind: ItemKind, title: string, username = '', url = '', folder = ''): ItemRecord => ({
  ...newItemRecord(kind),
  title,
  username,
  url,
  folder,
});
const ITEMS = [
  rec('login', 'GitHub', 'octo@example.com', 'https://github.com'),
  rec('card', 'Visa Gold', 'A. Holder'),
  rec('card', 'Mastercard', '', '', 'f1'),
  rec('note', 'Wifi'),
  rec('login', 'Bank', 'me', 'https://visa.example.com'),
];
const texts = ITEMS.map(searchText);

describe('the review rows', () => {
  it.each<[KindFilter, string, number[]]>([
    ['all', '', [0, 1, 2, 3, 4]],
    ['card', '', [1, 2]],
    ['identity', '', []],
    // Title, username and address, in any letter case, trimmed.
    ['all', '  VISA ', [1, 4]],
    ['card', 'visa', [1]],
    ['all', 'octo@', [0]],
    ['login', 'github.com', [0]],
    // The three fields are joined by single spaces, so a search may span two.
    ['all', 'gold a. holder', [1]],
    ['all', 'zzz', []],
  ])('kind %s and search %j show rows %j', (kind, search, want) => {
    expect(shownRows(toRows(ITEMS), texts, kind, search)).toEqual(want);
  });

  it('counts kinds over every row, shown or not', () => {
    expect(kindCounts(toRows(ITEMS))).toEqual({ all: 5, login: 2, card: 2, note: 1, identity: 0 });
  });

  it.each<[string, KindFilter, string, boolean[]]>([
    ['cards matching the search only', 'card', 'visa', [true, false, true, true, true]],
    ['every card', 'card', '', [true, false, false, true, true]],
    ['nothing when nothing is shown', 'identity', '', [true, true, true, true, true]],
  ])('"Uncheck shown" clears %s', (_, kind, search, want) => {
    const rows = toRows(ITEMS);
    const next = setIncluded(rows, shownRows(rows, texts, kind, search), false);
    expect(next.map((r) => r.include)).toEqual(want);
    expect(selectedCount(next)).toBe(want.filter(Boolean).length);
    expect(setIncluded(next, [0, 1, 2, 3, 4], true).every((r) => r.include)).toBe(true);
  });

  it.each<[string, KindFilter, string, string[]]>([
    ['into a folder, shown rows only', 'card', '', ['', 'w', 'w', '', '']],
    ['out of any with the empty target', 'card', '', ['', '', '', '', '']],
    ['across kinds with a search', 'all', 'visa', ['', 'w', 'f1', '', 'w']],
  ])('"Assign shown" puts records %s', (what, kind, search, want) => {
    const rows = toRows(ITEMS);
    const target = what.includes('empty') ? '' : 'w';
    const next = assignShown(rows, shownRows(rows, texts, kind, search), target);
    expect(next.map((r) => r.record.folder)).toEqual(want);
    // The previewed records themselves stay as they were.
    expect(ITEMS[2].folder).toBe('f1');
  });

  it('imports the included records in row order with their assignments, and knows what was edited', () => {
    let rows = toRows(ITEMS);
    expect(reviewEdited(rows, ITEMS)).toBe(false);
    rows = setIncluded(rows, [3], false);
    rows = assignShown(rows, [0], 'm1');
    expect(reviewEdited(rows, ITEMS)).toBe(true);
    expect(includedRecords(rows).map((r) => [r.title, r.folder])).toEqual([
      ['GitHub', 'm1'],
      ['Visa Gold', ''],
      ['Mastercard', 'f1'],
      ['Bank', ''],
    ]);
  });

  it.each([
    ['m', 'Dad'],
    ['f', 'Work'],
    ['both', 'Member'],
    ['gone', ''],
  ])('target %s is named %j (members first)', (id, name) => {
    const meta = {
      members: [
        { id: 'm', name: 'Dad' },
        { id: 'both', name: 'Member' },
      ],
      folders: [
        { id: 'f', name: 'Work' },
        { id: 'both', name: 'Folder' },
      ],
    };
    expect(targetName(meta, id)).toBe(name);
  });
});
