import { describe, expect, it } from 'vitest';
import type { ItemRecord, ItemSummary, Meta } from '../api/types';
import { summary as item } from '../test/items';
import { newItemRecord } from './items';
import { countItems, detailPane, lazySearchIndex, listTitle, recentItems, shownItems } from './vaultView';

// A small vault that has one of everything the filters tell apart.
const items: ItemSummary[] = [
  item({
    id: 'gh',
    title: 'GitHub',
    username: 'octo@example.com',
    url: 'github.com',
    favorite: true,
    folder: 'work',
    updated_at: 30,
  }),
  item({ id: 'ge', title: 'Gitea', url: 'git.example.org', folder: 'dad', updated_at: 50 }),
  item({ id: 'visa', kind: 'card', title: 'Visa', username: 'ANN SMITH', folder: 'work', updated_at: 30 }),
  item({
    id: 'old',
    title: 'Old GIT mirror',
    archived: true,
    folder: 'work',
    favorite: true,
    updated_at: 99,
  }),
  item({ id: 'note', kind: 'note', title: 'Wifi', updated_at: 10 }),
  item({ id: 'id', kind: 'identity', title: 'Passport', username: 'gitte', updated_at: 40 }),
];
const meta: Meta = { members: [{ id: 'dad', name: 'Dad' }], folders: [{ id: 'work', name: 'Work' }] };
const index = lazySearchIndex(items);

describe('vault screen derived values', () => {
  it('counts live items, favorites, kinds and folders; archived items only in the archive count', () => {
    const counts = countItems(items);
    expect({ ...counts, folders: Object.fromEntries(counts.folders) }).toEqual({
      all: 5,
      fav: 1,
      archived: 1,
      kinds: { login: 2, card: 1, note: 1, identity: 1 },
      folders: { work: 2, dad: 1 },
    });
  });

  it.each([
    ['all', '', ['gh', 'ge', 'visa', 'note', 'id']],
    ['fav', '', ['gh']],
    ['archived', '', ['old']],
    ['card', '', ['visa']],
    ['work', '', ['gh', 'visa']],
    ['dad', '', ['ge']],
    ['no-such-folder', '', []],
    // Search: title, username or url, any letter case, outer blanks ignored.
    ['all', 'git', ['gh', 'ge', 'id']],
    ['all', '  GIT ', ['gh', 'ge', 'id']],
    ['all', 'ann', ['visa']],
    ['all', 'example', ['gh', 'ge']],
    ['all', 'zzz', []],
    ['all', '   ', ['gh', 'ge', 'visa', 'note', 'id']],
    ['archived', 'git', ['old']],
    ['archived', 'hub', []],
    ['work', 'vis', ['visa']],
  ])('filter %s with search %j shows %j', (filter, search, ids) => {
    expect(shownItems(items, index, filter, search).map((i) => i.id)).toEqual(ids);
  });

  it('makes no search index for a list shown without a search', () => {
    const unmade = () => {
      throw new Error('the index was made');
    };
    expect(shownItems(items, unmade, 'all', ' ')).toHaveLength(5);
  });

  it.each([
    ['all', 'All items'],
    ['fav', 'Favorites'],
    ['archived', 'Archive'],
    ['login', 'Logins'],
    ['note', 'Secure notes'],
    ['identity', 'Identities'],
    ['dad', 'Dad'],
    ['work', 'Work'],
    ['gone', 'Folder'],
  ])('the list title of %s is %j', (filter, title) => {
    expect(listTitle(filter, meta)).toBe(title);
  });

  it('names a member before a folder that shares its id', () => {
    expect(
      listTitle('x', { members: [{ id: 'x', name: 'Mum' }], folders: [{ id: 'x', name: 'Bills' }] }),
    ).toBe('Mum');
  });

  const record: ItemRecord = newItemRecord('login');
  it.each([
    ['new', record, 'new'],
    ['edit', record, 'edit'],
    ['view', record, 'view'],
    ['new', null, 'dashboard'],
    ['edit', null, 'dashboard'],
    ['view', null, 'dashboard'],
  ] as const)('mode %s with record %#: the detail pane shows %s', (mode, rec, pane) => {
    expect(detailPane(mode, rec)).toBe(pane);
  });

  it('lists the four newest live items, equal stamps in list order', () => {
    expect(recentItems(items).map((i) => i.id)).toEqual(['ge', 'id', 'gh', 'visa']);
    expect(recentItems(items.slice(0, 2)).map((i) => i.id)).toEqual(['ge', 'gh']);
  });
});
