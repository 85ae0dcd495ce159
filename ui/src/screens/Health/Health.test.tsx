import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import type { AuditReport, DuplicateGroup, ItemRecord } from '../../api/types';
import { newItemRecord } from '../../lib/items';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { DuplicateLoginsDialog } from './DuplicateLoginsDialog';
import { PasswordHealthDialog } from './PasswordHealthDialog';

let fake: FakePlatform;
let events: string[];
let toasts: string[];
beforeEach(() => {
  fake = installFakePlatform();
  events = [];
  toasts = [];
});
afterEach(() => {
  cleanup();
  fake.remove();
  vi.useRealTimers();
});

const report = (over: Partial<AuditReport>): AuditReport => ({
  total: 0,
  weak: 0,
  reused: 0,
  strong: 0,
  issues: [],
  ...over,
});

describe('PasswordHealthDialog', () => {
  const open = () =>
    render(
      <PasswordHealthDialog
        onClose={() => events.push('close')}
        onSelect={(id) => events.push(`select ${id}`)}
      />,
    );
  const cards = () => [...document.querySelectorAll('.health-card')].map((c) => c.textContent);

  it('shows the three counts and one button per issue, which opens the item', async () => {
    fake.answer(
      'audit_passwords',
      report({
        total: 4,
        strong: 1,
        weak: 1,
        reused: 2,
        issues: [
          { id: 'b', title: 'Bank', weak: true, reused: false },
          { id: 'm', title: 'Mail', weak: false, reused: true },
          { id: 'x', title: '', weak: true, reused: true },
        ],
      }),
    );
    open();
    expect(screen.getByText('Analyzing…')).toBeTruthy();
    expect(screen.getByText('Checked entirely on this device — no password ever leaves it.')).toBeTruthy();
    await screen.findByRole('button', { name: /Bank/ });
    expect(cards()).toEqual(['1Strong', '1Weak', '2Reused']);
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Bank Weak',
      'Mail Reused',
      'Untitled Weak Reused',
    ]);
    fireEvent.click(screen.getByRole('button', { name: /Mail/ }));
    expect(events).toEqual(['select m', 'close']);
  });

  it.each([
    [report({}), 'No passwords to check yet.'],
    [report({ total: 3, strong: 3 }), 'Every password is strong and unique.'],
  ])('with no issues says %#', async (answer, line) => {
    fake.answer('audit_passwords', answer);
    open();
    await screen.findByText(line);
    expect(screen.queryByRole('list')).toBeNull();
  });

  it.each([
    ['An item is corrupted.', 'An item is corrupted.'],
    [{ odd: 1 }, "Couldn't check your passwords."],
  ])('a failed audit says so (%j) and can be tried again', async (error, text) => {
    fake.refuse('audit_passwords', error);
    open();
    expect((await screen.findByRole('alert')).textContent).toContain(text);
    expect(screen.queryByText('Analyzing…')).toBeNull();
    fake.answer('audit_passwords', report({ total: 1, strong: 1 }));
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByText('Every password is strong and unique.');
    expect(fake.sent('audit_passwords')).toHaveLength(2);
  });
});

const entry = (id: string, over: Partial<DuplicateGroup['items'][number]> = {}) => ({
  id,
  title: id,
  username: `${id}@example.com`,
  url: 'https://example.com',
  updated_at: 0,
  password_len: 8,
  ...over,
});
const GROUPS: DuplicateGroup[] = [
  {
    key: 'example.com',
    domain: 'example.com',
    passwords_differ: true,
    items: [entry('A1', { updated_at: 1_700_000_000 }), entry('A2'), entry('A3', { title: '', url: '' })],
  },
  { key: 'shop.com', domain: 'shop.com', passwords_differ: false, items: [entry('B1'), entry('B2')] },
];

describe('DuplicateLoginsDialog', () => {
  const open = async (groups: DuplicateGroup[] = GROUPS) => {
    fake.answer('find_duplicates', groups);
    render(
      <DuplicateLoginsDialog
        onClose={() => events.push('close')}
        onEdit={(id) => events.push(`edit ${id}`)}
        onChanged={() => events.push('changed')}
        flash={(t) => toasts.push(t)}
      />,
    );
    if (groups.length) await screen.findByText(/with more than one login/);
  };
  const box = (name: string) => screen.getByRole('checkbox', { name }) as HTMLInputElement;
  const selectAll = () => box('Select all');
  const bar = () => document.querySelector('.dupes-bar')?.textContent;

  it('shows the groups, their heads and rows', async () => {
    await open();
    expect(screen.getByText(/with more than one login/).textContent).toBe(
      "2 sites with more than one login (5 entries). Expand any entry to view its details, tick the copies you don't want, then Archive or Delete. Nothing is removed unless you choose; logins on different sites are never grouped.",
    );
    const first = within(screen.getByRole('region', { name: 'example.com' }));
    expect(first.getByText('3 logins')).toBeTruthy();
    expect(first.getByTitle("These copies don't all have the same password").textContent).toBe(
      ' passwords differ',
    );
    expect(
      within(screen.getByRole('region', { name: 'shop.com' })).queryByText(/passwords differ/),
    ).toBeNull();
    expect(first.getByText('newest')).toBeTruthy();
    expect(first.getAllByText('newest')).toHaveLength(1);
    // A copy with no title and no address is "Login", and its box "Select login".
    expect(box('Select login')).toBeTruthy();
    expect(
      first.getByText(
        `A1@example.com · https://example.com · ${new Date(1_700_000_000_000).toLocaleDateString()}`,
      ),
    ).toBeTruthy();
    expect(bar()).toContain('Tick the copies to remove');
    expect(screen.getByRole('button', { name: 'Archive' }).hasAttribute('disabled')).toBe(true);
  });

  it('selects with the row, select-all (tri-state) and "keep newest"', async () => {
    await open();
    fireEvent.click(screen.getByRole('button', { name: /Keep newest/ }));
    expect(['A1', 'A2', 'login', 'B1', 'B2'].map((n) => box(`Select ${n}`).checked)).toEqual([
      false,
      true,
      true,
      false,
      true,
    ]);
    expect(bar()).toContain('3 of 5 selected');
    expect(selectAll().indeterminate).toBe(true);
    fireEvent.click(selectAll());
    expect(selectAll().checked).toBe(true);
    expect(selectAll().indeterminate).toBe(false);
    // Unticking one row through its text.
    fireEvent.click(screen.getByText('B1'));
    expect(selectAll().indeterminate).toBe(true);
    fireEvent.click(selectAll());
    expect(bar()).toContain('5 of 5 selected');
    fireEvent.click(selectAll());
    expect(bar()).toContain('Tick the copies to remove');
    fireEvent.click(box('Select A2'));
    expect(screen.getByRole('button', { name: 'Archive (1)' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(
      within(document.querySelector('.dupes-bar') as HTMLElement).getByRole('button', { name: 'Close' }),
    );
    expect(events).toEqual(['close']);
  });

  it('a group of two: keep newest selects one, the hint says "login"', async () => {
    await open([GROUPS[1]]);
    fireEvent.click(screen.getByRole('button', { name: /Keep newest/ }));
    expect(bar()).toContain('1 of 2 selected');
    fake.answer('get_item', { ...newItemRecord('login'), password: 'x'.repeat(20) });
    fireEvent.click(screen.getAllByRole('button', { name: 'View details' })[0]);
    await screen.findByText('•'.repeat(14));
    expect(document.querySelector('.dupe-hint')?.textContent).toBe(
      "Grouped with the other login here because it's the same site (shop.com).",
    );
  });

  it('fetches details once, masks, reveals and copies; a copied password leaves the clipboard after 25 s', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await open();
    const rec: ItemRecord = {
      ...newItemRecord('login'),
      username: 'real-user',
      password: 'hunter2',
      notes: 'n1',
    };
    fake.answer('get_item', rec);
    const details = () => screen.getAllByRole('button', { name: 'View details' })[0];
    fireEvent.click(details());
    expect(screen.getByText('…')).toBeTruthy();
    await screen.findByText('•••••••');
    expect(document.querySelector('.dupe-hint')?.textContent).toBe(
      "Grouped with the other logins here because it's the same site (example.com).",
    );
    expect(screen.getByText('real-user')).toBeTruthy();
    expect(screen.getByText('n1')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Reveal password' }));
    expect(screen.getByText('hunter2')).toBeTruthy();
    fireEvent.click(details());
    fireEvent.click(details());
    expect(fake.sent('get_item')).toEqual([{ id: 'A1' }]);

    fireEvent.click(screen.getByRole('button', { name: 'Copy password' }));
    await waitFor(() => expect(toasts).toEqual(['Password copied — clipboard clears in 25s']));
    expect(fake.clipboard).toBe('hunter2');
    fireEvent.click(screen.getByRole('button', { name: 'Copy username' }));
    await waitFor(() => expect(toasts[1]).toBe('Username copied'));
    await vi.advanceTimersByTimeAsync(25_000);
    expect(fake.clipboard).toBe('');
  });

  it('a failed get_item leaves "…" and the finder\'s username', async () => {
    await open();
    fake.refuse('get_item', 'Item not found.');
    fireEvent.click(screen.getAllByRole('button', { name: 'View details' })[1]);
    await waitFor(() => expect(fake.sent('get_item')).toHaveLength(1));
    expect(screen.getByText('…')).toBeTruthy();
    expect(screen.getAllByText('A2@example.com').length).toBeGreaterThan(0);
  });

  it('archives the selection one after another and reloads', async () => {
    await open();
    const order: string[] = [];
    fake.answer('set_archived', ({ id }) => {
      order.push(id as string);
      return null;
    });
    fireEvent.click(box('Select B2'));
    fireEvent.click(box('Select A2'));
    fireEvent.click(screen.getByRole('button', { name: 'Archive (2)' }));
    await waitFor(() => expect(toasts).toEqual(['Archived 2 logins']));
    expect(order).toEqual(['B2', 'A2']);
    expect(fake.sent('set_archived').every((a) => a.archived === true)).toBe(true);
    await waitFor(() => expect(fake.sent('find_duplicates')).toHaveLength(2));
    expect(events).toEqual(['changed']);
    expect(bar()).toContain('Tick the copies to remove');
  });

  it.each([
    ['Archive (3)', 'set_archived', 'Archived 1 of 3 logins, then stopped: Could not update the item.'],
    ['Delete (3)', 'delete_item', 'Deleted 1 of 3 logins, then stopped: Could not update the item.'],
  ])('%s stops at a failure, says how far it got and keeps the rest selected', async (button, name, line) => {
    await open();
    let n = 0;
    fake.answer(name, () => (++n === 2 ? Promise.reject('Could not update the item.') : null));
    for (const id of ['A2', 'A3', 'B2'])
      fireEvent.click(screen.getAllByRole('checkbox')[['A1', 'A2', 'A3', 'B1', 'B2'].indexOf(id) + 1]);
    fireEvent.click(screen.getByRole('button', { name: button }));
    if (name === 'delete_item') {
      const ask = await screen.findByRole('dialog', { name: 'Delete 3 logins?' });
      expect(within(ask).getByText(/^These 3 logins will be permanently deleted/)).toBeTruthy();
      fireEvent.click(within(ask).getByRole('button', { name: 'Delete' }));
    }
    expect((await screen.findByText(line)).getAttribute('role')).toBe('alert');
    expect(fake.sent(name)).toHaveLength(2);
    expect(toasts).toEqual([]);
    expect(bar()).toContain('2 of 5 selected');
    expect(box('Select A2').checked).toBe(false);
    expect(box('Select login').checked).toBe(true);
    expect(box('Select B2').checked).toBe(true);
    await waitFor(() => expect(fake.sent('find_duplicates')).toHaveLength(2));
    expect(events).toEqual(['changed']);
  });

  it('a refused reload after a stopped bulk action keeps the list and the selection', async () => {
    await open();
    fake.refuse('set_archived', 'Vault is locked.').refuse('find_duplicates', 'Vault is locked.');
    fireEvent.click(selectAll());
    fireEvent.click(screen.getByRole('button', { name: 'Archive (5)' }));
    await screen.findByText('Archived 0 of 5 logins, then stopped: Vault is locked.');
    await waitFor(() => expect(fake.sent('find_duplicates')).toHaveLength(2));
    expect(bar()).toContain('5 of 5 selected');
    expect(screen.getByRole('region', { name: 'example.com' })).toBeTruthy();
  });

  it('"Delete this" asks about one login; Escape on the question closes it alone', async () => {
    await open();
    fake.answer('get_item', newItemRecord('login'));
    fireEvent.click(screen.getAllByRole('button', { name: 'View details' })[1]);
    fireEvent.click(await screen.findByRole('button', { name: 'Delete this' }));
    const ask = screen.getByRole('dialog', { name: 'Delete 1 login?' });
    expect(within(ask).getByText(/^This login will be permanently deleted from this device\./)).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Delete 1 login?' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Duplicate logins' })).toBeTruthy();
    expect(events).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Delete this' }));
    fireEvent.click(
      within(screen.getByRole('dialog', { name: 'Delete 1 login?' })).getByRole('button', { name: 'Delete' }),
    );
    await waitFor(() => expect(toasts).toEqual(['Deleted 1 login']));
    expect(fake.sent('delete_item')).toEqual([{ id: 'A2' }]);
  });

  it('"Archive this" archives one; refused, it shows the text and no success', async () => {
    await open();
    fake.answer('get_item', newItemRecord('login'));
    fireEvent.click(screen.getAllByRole('button', { name: 'View details' })[0]);
    fake.refuse('set_archived', 'Vault is locked.');
    fireEvent.click(await screen.findByRole('button', { name: 'Archive this' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Vault is locked.');
    expect(toasts).toEqual([]);
    fake.answer('set_archived', null);
    fireEvent.click(screen.getByRole('button', { name: 'Archive this' }));
    await waitFor(() => expect(toasts).toEqual(['Archived — moved to Archive']));
  });

  it('"Open in editor" and " Edit" hand the id to the vault screen', async () => {
    await open();
    fireEvent.click(screen.getAllByRole('button', { name: 'Open in editor' })[3]);
    expect(events).toEqual(['edit B1']);
  });

  it.each([
    ['Vault is locked.', 'Vault is locked.'],
    [{ odd: 1 }, "Couldn't check for duplicate logins."],
  ])('a failed search is no "nothing found" (%j) and can be tried again', async (error, text) => {
    fake.refuse('find_duplicates', error);
    render(
      <DuplicateLoginsDialog onClose={() => {}} onEdit={() => {}} onChanged={() => {}} flash={() => {}} />,
    );
    expect((await screen.findByRole('alert')).textContent).toContain(text);
    expect(screen.queryByText(/No duplicate logins found/)).toBeNull();
    fake.answer('find_duplicates', []);
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByText(/No duplicate logins found — every account is stored once\./);
  });
});
