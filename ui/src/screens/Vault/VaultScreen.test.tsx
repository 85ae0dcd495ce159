import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import type { ItemRecord, ItemSummary, Meta } from '../../api/types';
import { ToastHost } from '../../components/Toasts';
import { PREFS_DEFAULTS, type Prefs } from '../../lib/appearance';
import { newItemRecord } from '../../lib/items';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { PRIMARY } from '../../test/profiles';
import { VaultScreen } from './VaultScreen';

const summary = (id: string, title: string, over: Partial<ItemSummary> = {}): ItemSummary => ({
  id,
  kind: 'login',
  title,
  username: '',
  url: '',
  favorite: false,
  archived: false,
  folder: '',
  updated_at: 1,
  ...over,
});
const ITEMS = [
  summary('gh', 'GitHub', { username: 'octo@example.com' }),
  summary('ge', 'Gitea', { folder: 'work' }),
  summary('visa', 'Visa', { kind: 'card' }),
];
const META: Meta = { members: [], folders: [{ id: 'work', name: 'Work' }] };
const record = (over: Partial<ItemRecord> = {}): ItemRecord => ({
  ...newItemRecord('login'),
  title: 'GitHub',
  ...over,
});

let fake: FakePlatform;
beforeEach(() => {
  fake = installFakePlatform().answer('list_items', ITEMS).answer('get_meta', META);
  localStorage.clear();
  localStorage.setItem('quorvane.disclosure.v1', '1');
});
afterEach(() => {
  cleanup();
  fake.remove();
  vi.useRealTimers();
});

const show = (onPrefsChange: (prefs: Prefs) => void = () => {}) =>
  render(
    <ToastHost>
      <VaultScreen
        profile={PRIMARY}
        onLock={() => {}}
        onSwitch={() => {}}
        prefs={PREFS_DEFAULTS}
        onPrefsChange={onPrefsChange}
      />
    </ToastHost>,
  );

async function open(onPrefsChange: (prefs: Prefs) => void = () => {}, count = ITEMS.length) {
  show(onPrefsChange);
  await screen.findByText(`All items · ${count}`);
}
const sidebar = () => within(screen.getByRole('navigation', { name: 'Vault views' }));
const listed = () =>
  within(screen.getByRole('list', { name: 'Items' }))
    .queryAllByRole('button')
    .map((b) => b.textContent);
async function openItem(title: string, rec: ItemRecord) {
  fake.answer('get_item', rec);
  fireEvent.click(within(screen.getByRole('list', { name: 'Items' })).getByText(title));
  await screen.findByRole('heading', { name: new RegExp(rec.title || 'Untitled') });
}

describe('VaultScreen', () => {
  it('loads the list and the metadata and filters as the search is typed', async () => {
    await open();
    expect(fake.commands().slice(0, 2).sort()).toEqual(['get_meta', 'list_items']);
    fireEvent.input(screen.getByRole('searchbox', { name: 'Search vault' }), { target: { value: 'git' } });
    expect(screen.getByText('All items · 2')).toBeTruthy();
    expect(listed()).toEqual(['GitHubocto@example.com', 'GiteaLogin']);
    fireEvent.input(screen.getByRole('searchbox', { name: 'Search vault' }), { target: { value: 'zzz' } });
    expect(screen.getByText('No items here yet.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Select multiple' })).toBeNull();
  });

  it.each([
    ['with items', ITEMS, 'Recently updated'],
    ['empty', [], 'Add your first login'],
  ])('shows the dashboard of a vault %s only once its list has come', async (_what, list, shown) => {
    let answer: (items: ItemSummary[]) => void = () => {};
    fake.answer('list_items', () => new Promise<ItemSummary[]>((resolve) => (answer = resolve)));
    show();
    await waitFor(() => expect(fake.commands()).toContain('get_meta'));
    expect(screen.queryByRole('button', { name: 'Add your first login' })).toBeNull();
    answer(list);
    expect(await screen.findByText(shown)).toBeTruthy();
  });

  it('reloads list and metadata on vault-synced', async () => {
    await open();
    fake.emit('vault-synced');
    await waitFor(() => expect(fake.commands().filter((c) => c === 'list_items')).toHaveLength(2));
    expect(fake.commands().filter((c) => c === 'get_meta')).toHaveLength(2);
  });

  it('saves a new item with a null id, selects what was saved and says so', async () => {
    await open();
    fake.answer('save_item', 'new-id').answer('get_item', record({ title: 'Mail' }));
    fireEvent.click(screen.getByRole('button', { name: 'Add item' }));
    fireEvent.input(screen.getByLabelText('Title'), { target: { value: 'Mail' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Saved');
    expect(fake.sent('save_item')[0]).toEqual({
      id: null,
      record: { ...newItemRecord('login'), title: 'Mail' },
    });
    await waitFor(() => expect(fake.sent('get_item')).toEqual([{ id: 'new-id' }]));
    await screen.findByRole('heading', { name: 'Mail' });
  });

  // Every refused change shows the program's text; nothing is lost.
  it.each([
    ['save_item', 'Could not save the item.'],
    ['save_item', { unexpected: true }],
  ])('a refused %s shows its text and keeps the editor with the edits', async (name, error) => {
    await open();
    await openItem('GitHub', record());
    fake.refuse(name, error);
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    fireEvent.input(screen.getByLabelText('Title'), { target: { value: 'GitHub (work)' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText(typeof error === 'string' ? error : 'Something went wrong. Please try again.');
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('GitHub (work)');
    expect(fake.sent('save_item')[0].id).toBe('gh');
  });

  // Deleting asks first; archiving does not.
  const answerDelete = () => {
    const question = screen.queryByRole('dialog', { name: 'Delete 1 login?' });
    if (question) fireEvent.click(within(question).getByRole('button', { name: 'Delete' }));
  };
  it.each([
    ['Archive', 'set_archived', { id: 'gh', archived: true }, 'Archived — moved to Archive'],
    ['Delete item', 'delete_item', { id: 'gh' }, 'Deleted'],
  ])(
    '%s sends %s and returns to the dashboard; refused, it shows the text',
    async (button, name, args, toast) => {
      await open();
      await openItem('GitHub', record());
      fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
      fake.refuse(name, 'Vault is locked.');
      fireEvent.click(screen.getByRole('button', { name: button }));
      answerDelete();
      await screen.findByText('Vault is locked.');
      expect(screen.getByRole('heading', { name: 'Edit item' })).toBeTruthy();
      fake.answer(name, null);
      fireEvent.click(screen.getByRole('button', { name: button }));
      answerDelete();
      await screen.findByText(toast);
      expect(fake.sent(name)).toEqual([args, args]);
      expect(screen.getByText(/at a Glance/)).toBeTruthy();
    },
  );

  it("asks before deleting, in the duplicates' words; Cancel and Escape keep the item and the editor", async () => {
    await open();
    await openItem('GitHub', record());
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    for (const leave of ['Cancel', 'Escape']) {
      fireEvent.click(screen.getByRole('button', { name: 'Delete item' }));
      const question = screen.getByRole('dialog', { name: 'Delete 1 login?' });
      expect(
        within(question).getByText(
          "This login will be permanently deleted from this device. This can't be undone (only restored from a backup). Prefer Archive if you're unsure.",
        ),
      ).toBeTruthy();
      const del = within(question).getByRole('button', { name: 'Delete' });
      expect(del.className).toContain('btn-danger');
      // Enter alone never deletes: the question starts on Cancel.
      expect(document.activeElement?.textContent).toBe('Cancel');
      if (leave === 'Cancel') fireEvent.click(within(question).getByRole('button', { name: 'Cancel' }));
      else fireEvent.keyDown(document, { key: 'Escape' });
      expect(screen.queryByRole('dialog')).toBeNull();
    }
    expect(fake.sent('delete_item')).toEqual([]);
    expect(screen.getByRole('heading', { name: 'Edit item' })).toBeTruthy();
  });

  it('starts every item view masked, whatever the last one showed', async () => {
    await open();
    await openItem(
      'GitHub',
      record({ password: 'gh-secret', custom: [{ label: 'PIN', value: '1234', secret: true }] }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Show Password' }));
    fireEvent.click(screen.getByRole('button', { name: 'Show PIN' }));
    expect(screen.getByText('gh-secret')).toBeTruthy();
    await openItem(
      'Gitea',
      record({
        title: 'Gitea',
        password: 'ge-secret',
        custom: [{ label: 'PIN', value: '9876', secret: true }],
      }),
    );
    expect(screen.queryByText('ge-secret')).toBeNull();
    expect(screen.queryByText('9876')).toBeNull();
    expect(screen.getAllByText('••••••••••••')).toHaveLength(2);
    expect(screen.getByRole('button', { name: 'Show Password' })).toBeTruthy();
    // Back to the first: masked again too.
    await openItem('GitHub', record({ password: 'gh-secret' }));
    expect(screen.queryByText('gh-secret')).toBeNull();
  });

  it('highlights only the view on show, and the sidebar is one Tab stop that Up and Down walk', async () => {
    await open();
    const current = () =>
      sidebar()
        .getAllByRole('button')
        .filter((b) => b.getAttribute('aria-current'))
        .map((b) => b.textContent);
    expect(current()).toEqual(['Dashboard']);
    await openItem('GitHub', record());
    expect(current()).toEqual(['All items3']);
    const stops = () =>
      sidebar()
        .getAllByRole('button')
        .filter((b) => b.tabIndex === 0);
    expect(stops()).toHaveLength(1);
    stops()[0].focus();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toBe('Favorites0');
    expect(stops()).toEqual([document.activeElement]);
    fireEvent.keyDown(document.activeElement!, { key: 'Home' });
    expect(document.activeElement?.textContent).toBe('Dashboard');
  });

  it('a refused get_item shows its text and keeps the item shown; vault-synced leaves an open editor alone', async () => {
    await open();
    await openItem('GitHub', record());
    fake.refuse('get_item', 'Item is corrupted.');
    fireEvent.click(within(screen.getByRole('list', { name: 'Items' })).getByText('Gitea'));
    await screen.findByText('Item is corrupted.');
    // The pane still shows GitHub, and acts on GitHub.
    fireEvent.click(screen.getByRole('button', { name: 'Archive' }));
    await waitFor(() => expect(fake.sent('set_archived')).toEqual([{ id: 'gh', archived: true }]));
    fireEvent.click(screen.getByRole('button', { name: 'Add item' }));
    fireEvent.input(screen.getByLabelText('Title'), { target: { value: 'Half typed' } });
    const loads = fake.commands().filter((c) => c === 'list_items').length;
    fake.emit('vault-synced');
    await waitFor(() => expect(fake.commands().filter((c) => c === 'list_items')).toHaveLength(loads + 1));
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('Half typed');
  });

  it('an item listed as unreadable is offered for deletion, and deleted only when confirmed', async () => {
    fake.answer('list_items', [
      ...ITEMS,
      summary('bad', 'Could not read an item.', { kind: 'note', updated_at: 0 }),
    ]);
    await open(undefined, 4);
    fake.refuse('get_item', 'Item not found.');
    const items = () => within(screen.getByRole('list', { name: 'Items' }));
    fireEvent.click(items().getByText('Could not read an item.'));
    let dialog = await screen.findByRole('dialog', { name: 'Delete this item?' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(fake.sent('delete_item')).toEqual([]);

    fireEvent.click(items().getByText('Could not read an item.'));
    dialog = await screen.findByRole('dialog', { name: 'Delete this item?' });
    fake.answer('list_items', ITEMS);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete item' }));
    await screen.findByText('Deleted');
    expect(fake.sent('delete_item')).toEqual([{ id: 'bad' }]);
    await waitFor(() => expect(items().queryByText('Could not read an item.')).toBeNull());

    // Any other item that does not open only says why.
    fireEvent.click(items().getByText('Gitea'));
    await screen.findByText('Item not found.');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['Help & report a problem', 'Report a problem'],
    ['Refer Quorvane for business', 'Refer Quorvane for Business'],
  ])('the profile menu entry %s opens "%s", which its close button ends', async (entry, title) => {
    await open();
    fireEvent.click(screen.getByRole('button', { name: 'Profile menu' }));
    fireEvent.click(screen.getByRole('menuitem', { name: entry }));
    const dialog = screen.getByRole('dialog', { name: title });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('restores an archived item from its view', async () => {
    await open();
    await openItem('Visa', record({ title: 'Visa', archived: true }));
    fireEvent.click(screen.getByRole('button', { name: /Restore/ }));
    await screen.findByText('Restored to your vault');
    expect(fake.sent('set_archived')).toEqual([{ id: 'visa', archived: false }]);
  });

  it.each([
    ['Lock app', 'lock'],
    ['Switch account', 'switch'],
  ])('the profile menu entry %s calls %s', async (entry, which) => {
    const calls: string[] = [];
    render(
      <VaultScreen
        profile={PRIMARY}
        onLock={() => calls.push('lock')}
        onSwitch={() => calls.push('switch')}
        prefs={PREFS_DEFAULTS}
        onPrefsChange={() => {}}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Profile menu' }));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent?.trim())).toEqual([
      'Switch account',
      'Settings',
      'Authenticator (2FA)',
      'Pair phone & devices',
      'Import',
      'Help & report a problem',
      'Check for updates',
      'Refer Quorvane for business',
      'About Quorvane',
      'Lock app',
    ]);
    fireEvent.click(screen.getByRole('menuitem', { name: entry }));
    expect(calls).toEqual([which]);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('copies a secret, says when it clears and clears it 25 s later; a plain value is not cleared', async () => {
    await open();
    await openItem('GitHub', record({ username: 'octo', password: 'hunter2hunter2' }));
    expect(screen.getByText('••••••••••••')).toBeTruthy();
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole('button', { name: 'Copy Password' }));
    await vi.waitFor(() =>
      expect(screen.getByText('Password copied — clipboard clears in 25s')).toBeTruthy(),
    );
    expect(fake.clipboard).toBe('hunter2hunter2');
    await vi.advanceTimersByTimeAsync(24000);
    expect(fake.clipboard).toBe('hunter2hunter2');
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.clipboard).toBe('');
    fireEvent.click(screen.getByRole('button', { name: 'Copy Username' }));
    await vi.waitFor(() => expect(screen.getByText('Username copied')).toBeTruthy());
    await vi.advanceTimersByTimeAsync(30000);
    expect(fake.clipboard).toBe('octo');
  });

  it('never promises a clear the clipboard cannot make', async () => {
    await open();
    await openItem('GitHub', record({ password: 'hunter2' }));
    fake.clipboardRefused = true;
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole('button', { name: 'Copy Password' }));
    await vi.waitFor(() => expect(screen.getByText('Password copied')).toBeTruthy());
    expect(screen.queryByText(/clipboard clears/)).toBeNull();
    // The clear is still tried when its time comes.
    await vi.advanceTimersByTimeAsync(25000);
    expect(fake.sent('clipboard.write_text').map((a) => a.text)).toEqual(['hunter2', '']);
  });

  it('moves the chosen items and names the target; a refused move never claims a count', async () => {
    await open();
    fireEvent.click(screen.getByRole('button', { name: 'Select multiple' }));
    const rows = within(screen.getByRole('list', { name: 'Items' }));
    fireEvent.click(rows.getByText('Visa'));
    fireEvent.click(rows.getByText('GitHub'));
    expect(screen.getByText('2 selected')).toBeTruthy();
    fake.refuse('move_items', 'Could not move an item.');
    fireEvent.change(screen.getByRole('combobox', { name: 'Move to…' }), { target: { value: 'work' } });
    await screen.findByText('Could not move an item.');
    expect(screen.queryByText(/Moved/)).toBeNull();
    expect(screen.getByText('2 selected')).toBeTruthy();
    fake.answer('move_items', 2);
    fireEvent.change(screen.getByRole('combobox', { name: 'Move to…' }), { target: { value: 'work' } });
    await screen.findByText('Moved 2 items to Work');
    expect(fake.sent('move_items')[1]).toEqual({ ids: ['visa', 'gh'], folder: 'work' });
    expect(screen.queryByText('2 selected')).toBeNull();
  });

  it('"All" chooses every shown item and then reads "Clear"', async () => {
    await open();
    fireEvent.click(screen.getByRole('button', { name: 'Select multiple' }));
    fireEvent.click(screen.getByRole('button', { name: 'All' }));
    expect(screen.getByText('3 selected')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.getByText('0 selected')).toBeTruthy();
    expect((screen.getByRole('combobox', { name: 'Move to…' }) as HTMLSelectElement).disabled).toBe(true);
  });

  it('adds, renames and removes a folder through the whole metadata', async () => {
    await open();
    fireEvent.click(screen.getByRole('button', { name: 'Add folder' }));
    fireEvent.input(screen.getByLabelText('Folder name'), { target: { value: '  Bills ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await screen.findByText('Folder added');
    const added = fake.sent('save_meta')[0].meta as Meta;
    expect(added.folders.map((f) => f.name)).toEqual(['Work', 'Bills']);
    expect(added.folders[1].id).toMatch(/^[0-9a-f-]{36}$/);

    fireEvent.click(screen.getByRole('button', { name: 'Rename Work' }));
    fireEvent.input(screen.getByLabelText('New name'), { target: { value: 'Job' } });
    fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
    await screen.findByText('Renamed');
    expect((fake.sent('save_meta')[1].meta as Meta).folders.map((f) => f.name)).toEqual(['Job', 'Bills']);

    fireEvent.click(sidebar().getByText('Job'));
    fireEvent.click(screen.getByRole('button', { name: 'Remove Job' }));
    const dialog = screen.getByRole('dialog', { name: 'Remove this folder?' });
    expect(dialog.textContent).toContain(
      '"Job" contains 1 item. The item won\'t be deleted — they move to None (passwords are kept).',
    );
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove' }));
    await screen.findByText('Removed — items moved to None');
    expect(fake.sent('remove_entry')).toEqual([{ id: 'work' }]);
    expect(screen.getByText(/All items · /)).toBeTruthy();
  });

  it('a refused metadata change shows the text and keeps the old names', async () => {
    await open();
    fake.refuse('save_meta', 'Could not save organization metadata.');
    fireEvent.click(screen.getByRole('button', { name: 'Add folder' }));
    fireEvent.input(screen.getByLabelText('Folder name'), { target: { value: 'Bills' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await screen.findByText('Could not save organization metadata.');
    expect(sidebar().queryByText('Bills')).toBeNull();
  });

  it('removes an empty folder without asking', async () => {
    fake.answer('get_meta', { members: [], folders: [{ id: 'empty', name: 'Empty' }] });
    await open();
    fireEvent.click(await screen.findByRole('button', { name: 'Remove Empty' }));
    await screen.findByText('Removed');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a new item under a folder filter starts in that folder; under a kind in none', async () => {
    await open();
    fireEvent.click(sidebar().getByText('Work'));
    expect(screen.getByText('Work · 1')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add item' }));
    expect((screen.getByLabelText('Folder / member') as HTMLSelectElement).value).toBe('work');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(sidebar().getByText('Cards'));
    fireEvent.click(screen.getByRole('button', { name: 'Add item' }));
    expect((screen.getByLabelText('Folder / member') as HTMLSelectElement).value).toBe('');
  });

  it.each([
    ['dark', 'Switch to light theme', 'light'],
    ['light', 'Switch to dark theme', 'dark'],
  ])('in the %s theme the theme button reads %j and turns the page %s', async (now, label, next) => {
    document.documentElement.setAttribute('data-theme', now);
    await open();
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(document.documentElement.getAttribute('data-theme')).toBe(next);
    expect(
      screen.getByRole('button', {
        name: next === 'dark' ? 'Switch to light theme' : 'Switch to dark theme',
      }),
    ).toBeTruthy();
  });

  it('keeps dragged widths within their limits and stores them', async () => {
    localStorage.setItem('vault-list-w', '900');
    await open();
    const grid = document.querySelector('.columns') as HTMLElement;
    expect(grid.style.gridTemplateColumns).toBe('188px 0 900px 0 minmax(0, 1fr)');
    const divider = screen.getByRole('separator', { name: 'Resize sidebar' });
    fireEvent.mouseDown(divider, { clientX: 100 });
    fireEvent.mouseMove(window, { clientX: -400 });
    fireEvent.mouseUp(window);
    expect(localStorage.getItem('vault-sidebar-w')).toBe('150');
    expect(grid.style.gridTemplateColumns).toBe('150px 0 900px 0 minmax(0, 1fr)');
  });
});

describe('VaultScreen and the checks', () => {
  const GROUP = {
    key: 'example.com',
    domain: 'example.com',
    passwords_differ: false,
    items: ['gh', 'ge'].map((id) => ({
      id,
      title: id,
      username: '',
      url: 'example.com',
      updated_at: 0,
      password_len: 3,
    })),
  };

  const press = (name: string | RegExp) => () => fireEvent.click(screen.getByRole('button', { name }));
  it.each([
    ['the header', 'Password health', press(/^Password health$/)],
    ['the dashboard', 'Password health', press('Check Password health')],
    ['the dashboard', 'Duplicate logins', press('Check duplicate logins')],
    [
      'the profile menu',
      'Import and export',
      () => {
        press('Profile menu')();
        fireEvent.click(screen.getByRole('menuitem', { name: 'Import' }));
      },
    ],
  ])('%s opens %s', async (_, dialog, act) => {
    fake
      .answer('audit_passwords', { total: 0, weak: 0, reused: 0, strong: 0, issues: [] })
      .answer('find_duplicates', []);
    await open();
    act();
    expect(await screen.findByRole('dialog', { name: dialog })).toBeTruthy();
  });

  it('a password health issue opens its item', async () => {
    fake.answer('audit_passwords', {
      total: 1,
      weak: 1,
      reused: 0,
      strong: 0,
      issues: [{ id: 'gh', title: 'GitHub', weak: true, reused: false }],
    });
    await open();
    fireEvent.click(screen.getByRole('button', { name: /^Password health$/ }));
    fake.answer('get_item', record());
    fireEvent.click(await screen.findByRole('button', { name: /GitHub Weak/ }));
    await screen.findByRole('heading', { name: 'GitHub' });
    expect(screen.queryByRole('dialog', { name: 'Password health' })).toBeNull();
    expect(fake.sent('get_item')).toEqual([{ id: 'gh' }]);
  });

  it.each([
    ['Save', 'Saved'],
    ['Cancel', null],
  ])('an editor opened from the duplicates goes back there on %s', async (button, toast) => {
    fake.answer('find_duplicates', [GROUP]).answer('get_item', record()).answer('save_item', 'gh');
    await open();
    fireEvent.click(screen.getByRole('button', { name: 'Check duplicate logins' }));
    await screen.findByText(/with more than one login/);
    fireEvent.click(screen.getAllByRole('button', { name: 'Open in editor' })[0]);
    await screen.findByRole('heading', { name: 'Edit item' });
    expect(screen.queryByRole('dialog', { name: 'Duplicate logins' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: button }));
    await screen.findByRole('dialog', { name: 'Duplicate logins' });
    if (toast) await screen.findByText(toast);
    expect(screen.getByText(/at a Glance/)).toBeTruthy();
    await waitFor(() => expect(fake.sent('find_duplicates')).toHaveLength(2));
    // Back on the dashboard, a plain edit no longer leads to the duplicates.
    fireEvent.keyDown(document, { key: 'Escape' });
    await openItem('GitHub', record());
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await screen.findByRole('button', { name: 'Edit' });
    expect(screen.queryByRole('dialog', { name: 'Duplicate logins' })).toBeNull();
  });
});

describe('VaultScreen and updates', () => {
  it('checks once when it opens and offers the found version in a banner that opens the updates screen', async () => {
    fake.update = () => ({ version: '1.2.0' });
    await open();
    const banner = await screen.findByText('A new version (1.2.0) of Quorvane Vault is available.');
    expect(fake.sent('updater.check')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    await screen.findByRole('dialog', { name: 'Software updates' });
    expect(await screen.findByText(' Version 1.2.0 is available.', { normalizer: (t) => t })).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Close' })[0]);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(banner.isConnected).toBe(false);
    expect(fake.sent('updater.check')).toHaveLength(2);
  });

  it.each([
    ['no update', () => null],
    ['a failed check', () => Promise.reject('offline')],
  ])('shows no banner after %s', async (_what, update) => {
    fake.update = update;
    await open();
    await waitFor(() => expect(fake.sent('updater.check')).toHaveLength(1));
    expect(screen.queryByRole('button', { name: 'Update now' })).toBeNull();
  });

  it.each([
    ['Check for updates', 'Software updates'],
    ['About Quorvane', 'About'],
  ])('opens "%s" from the profile menu', async (entry, dialog) => {
    await open();
    fireEvent.click(screen.getByRole('button', { name: 'Profile menu' }));
    fireEvent.click(screen.getByRole('menuitem', { name: entry }));
    expect(await screen.findByRole('dialog', { name: dialog })).toBeTruthy();
  });
});

describe('VaultScreen profile menu: settings, authenticator and phone sync', () => {
  it.each([
    ['Settings', 'Settings'],
    ['Authenticator (2FA)', 'Authenticator (two-factor)'],
    ['Pair phone & devices', 'Phone sync & security'],
  ])('"%s" opens the dialog "%s", which closes again', async (entry, dialog) => {
    fake.answer('bridge_status', false).answer('totp_status', true).answer('list_devices', []);
    await open();
    fireEvent.click(screen.getByRole('button', { name: 'Profile menu' }));
    fireEvent.click(screen.getByRole('menuitem', { name: entry }));
    expect(await screen.findByRole('dialog', { name: dialog })).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: dialog })).toBeNull();
  });

  it('"OK" in the settings hands the preferences up and the theme button follows the theme', async () => {
    document.documentElement.setAttribute('data-theme', 'dark');
    fake.answer('bridge_status', false);
    const changes: Prefs[] = [];
    await open((p) => changes.push(p));
    fireEvent.click(screen.getByRole('button', { name: 'Profile menu' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Settings' }));
    fireEvent.click(await screen.findByRole('checkbox', { name: 'Favorites' }));
    fireEvent.change(screen.getByRole('combobox', { name: 'Theme' }), { target: { value: 'light' } });
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(changes).toEqual([{ ...PREFS_DEFAULTS, showFavorites: false }]);
    expect(screen.getByRole('button', { name: 'Switch to dark theme' })).toBeTruthy();
  });
});
