import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import type { ItemKind, ItemRecord, Meta } from '../../api/types';
import { newItemRecord } from '../../lib/items';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { ImportExportDialog } from './ImportExportDialog';

const rec = (kind: ItemKind, title: string, username = ''): ItemRecord => ({
  ...newItemRecord(kind),
  title,
  username,
});
const PREVIEW = [rec('login', 'GitHub', 'octo'), rec('card', 'Visa'), rec('note', 'Wifi'), rec('card', '')];
const META: Meta = { members: [{ id: 'm1', name: 'Dad' }], folders: [{ id: 'f1', name: 'Work' }] };

let fake: FakePlatform;
let toasts: string[];
let events: string[];
beforeEach(() => {
  fake = installFakePlatform().answer('get_meta', META);
  toasts = [];
  events = [];
});
afterEach(() => {
  cleanup();
  fake.remove();
});

function open() {
  render(
    <ImportExportDialog
      onClose={() => events.push('close')}
      onChanged={() => events.push('changed')}
      flash={(t) => toasts.push(t)}
    />,
  );
}
const row = (name: string) => screen.getByRole('button', { name: new RegExp(`^${name}`) });
const shownTitles = () =>
  within(screen.getByRole('list', { name: 'Review import' }))
    .queryAllByRole('checkbox')
    .map((c) => c.getAttribute('aria-label'));

async function review(items = PREVIEW) {
  fake.answer('preview_import', items);
  fake.dialogAnswers.push('/home/me/passwords.csv');
  open();
  fireEvent.click(row('Import a file'));
  await screen.findByRole('dialog', { name: 'Review import' });
  await waitFor(() => expect(fake.sent('get_meta')).toHaveLength(1));
}

describe('ImportExportDialog', () => {
  it('shows its sections and rows', () => {
    open();
    const dialog = screen.getByRole('dialog', { name: 'Import and export' });
    expect(within(dialog).getByRole('heading', { name: 'Import & export' })).toBeTruthy();
    for (const text of ['Backup', 'Import from another manager', 'Export for migration'])
      expect(within(dialog).getByText(text)).toBeTruthy();
    expect(within(dialog).getByText(/^Plaintext exports are unencrypted/)).toBeTruthy();
  });

  it.each([
    [
      'Encrypted backup',
      'dialog.save',
      {
        defaultPath: 'quorvane-backup.quorvane-vault',
        filters: [{ name: 'Quorvane Vault', extensions: ['quorvane-vault'] }],
      },
      'export_encrypted',
      { dest: '/tmp/out' },
      'Encrypted backup saved',
    ],
    [
      'Plaintext CSV',
      'dialog.save',
      { defaultPath: 'quorvane-export.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] },
      'export_plaintext',
      { dest: '/tmp/out', format: 'csv' },
      'Plaintext CSV exported',
    ],
    [
      'Plaintext JSON',
      'dialog.save',
      { defaultPath: 'quorvane-export.json', filters: [{ name: 'JSON', extensions: ['json'] }] },
      'export_plaintext',
      { dest: '/tmp/out', format: 'json' },
      'Plaintext JSON exported',
    ],
  ])(
    '%s asks where with its defaults, then sends the command',
    async (name, facility, options, command, args, toast) => {
      open();
      fake.dialogAnswers.push('/tmp/out');
      fireEvent.click(row(name));
      await waitFor(() => expect(toasts).toEqual([toast]));
      expect(fake.sent(facility)).toEqual([options]);
      expect(fake.sent(command)).toEqual([args]);
    },
  );

  it('opens one file of the export kinds and previews it as "auto"', async () => {
    await review();
    expect(fake.sent('dialog.open')).toEqual([
      { multiple: false, filters: [{ name: 'Vault export', extensions: ['json', 'csv'] }] },
    ]);
    expect(fake.sent('preview_import')).toEqual([{ src: '/home/me/passwords.csv', format: 'auto' }]);
    expect(screen.getByRole('heading', { name: 'Review import — 4 detected' })).toBeTruthy();
  });

  it.each([
    ['a cancelled dialog', null, null, []],
    ['a list of paths', ['/a.csv', '/b.csv'], null, []],
    ['a file without items', '/empty.csv', [], ['No items found in that file.']],
    [
      'a refused preview',
      '/bad.json',
      'Not a valid Quorvane JSON export.',
      ['Not a valid Quorvane JSON export.'],
    ],
    ['a rejection that is no text', '/bad.json', { code: 1 }, ['Operation failed']],
  ])('%s ends the import on the main view', async (_, path, answer, want) => {
    if (typeof answer === 'string' || (answer && !Array.isArray(answer)))
      fake.refuse('preview_import', answer);
    else if (answer) fake.answer('preview_import', answer);
    fake.dialogAnswers.push(path as string | string[] | null);
    open();
    fireEvent.click(row('Import a file'));
    await waitFor(() => expect(row('Import a file').hasAttribute('disabled')).toBe(false));
    expect(toasts).toEqual(want);
    expect(fake.sent('preview_import')).toHaveLength(path === null || Array.isArray(path) ? 0 : 1);
    expect(screen.queryByRole('dialog', { name: 'Review import' })).toBeNull();
  });

  it('disables every row while an action runs, the native dialog included', async () => {
    let answer: (path: string | null) => void = () => {};
    fake.openDialog = () => new Promise((r) => (answer = r));
    open();
    fireEvent.click(row('Import a file'));
    for (const name of ['Encrypted backup', 'Import a file', 'Plaintext CSV', 'Plaintext JSON'])
      expect(row(name).hasAttribute('disabled')).toBe(true);
    answer(null);
    await waitFor(() => expect(row('Plaintext CSV').hasAttribute('disabled')).toBe(false));
  });

  it('filters, checks and assigns in the review, then imports what is ticked', async () => {
    await review();
    const kind = screen.getByRole('combobox', { name: 'Kind' });
    expect([...kind.querySelectorAll('option')].map((o) => o.textContent)).toEqual([
      'All (4)',
      'Login (1)',
      'Card (2)',
      'Note (1)',
      'Identity (0)',
    ]);
    expect(shownTitles()).toEqual(['Include GitHub', 'Include Visa', 'Include Wifi', 'Include (untitled)']);
    expect(screen.getByText('(untitled)')).toBeTruthy();
    // The target lists: None, then the members and the folders.
    const bulk = screen.getByRole('combobox', { name: 'Assign shown to' });
    expect([...bulk.querySelectorAll('optgroup')].map((g) => g.label)).toEqual(['Members', 'Folders']);
    expect([...bulk.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['None', 'Dad', 'Work']);

    fireEvent.change(kind, { target: { value: 'card' } });
    fireEvent.input(screen.getByRole('searchbox', { name: 'Search the import' }), {
      target: { value: 'vis' },
    });
    expect(shownTitles()).toEqual(['Include Visa']);
    fireEvent.click(screen.getByRole('button', { name: 'Uncheck shown' }));
    expect(screen.getByText('3 of 4 selected')).toBeTruthy();
    fireEvent.input(screen.getByRole('searchbox', { name: 'Search the import' }), {
      target: { value: 'zzz' },
    });
    expect(screen.getByText('No items match the filter.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Assign shown (0)' })).toBeTruthy();

    fireEvent.input(screen.getByRole('searchbox', { name: 'Search the import' }), { target: { value: '' } });
    fireEvent.change(kind, { target: { value: 'all' } });
    fireEvent.change(bulk, { target: { value: 'f1' } });
    expect(screen.getByText(/default target:/).textContent).toBe('3 of 4 selected · default target: Work');
    fireEvent.click(screen.getByRole('button', { name: 'Assign shown (4)' }));
    // One row of its own: GitHub to Dad.
    fireEvent.change(screen.getByRole('combobox', { name: 'Assign GitHub' }), { target: { value: 'm1' } });
    fake.answer('commit_import', 3);
    fireEvent.click(screen.getByRole('button', { name: 'Import 3' }));
    await screen.findByRole('dialog', { name: 'Imported' });
    await waitFor(() => expect(events).toEqual(['changed']));
    expect(fake.sent('commit_import')[0].items).toEqual([
      { ...PREVIEW[0], folder: 'm1' },
      { ...PREVIEW[2], folder: 'f1' },
      { ...PREVIEW[3], folder: 'f1' },
    ]);
    expect(events).toEqual(['changed']);
  });

  it.each([
    [1, '✓ 1 record is now in your vault.\n\nImport another file?'],
    [2, '✓ 2 records are now in your vault.\n\nImport another file?'],
  ])('confirms %i stored with its noun; "Done" closes the screen', async (n, message) => {
    await review();
    fake.answer('commit_import', n);
    fireEvent.click(screen.getByRole('button', { name: 'Import 4' }));
    const done = await screen.findByRole('dialog', { name: 'Imported' });
    expect(within(done).getByText(message, { normalizer: (s) => s }).textContent).toBe(message);
    await waitFor(() => expect(events).toEqual(['changed']));
    fireEvent.click(within(done).getByRole('button', { name: 'Done' }));
    expect(events).toEqual(['changed', 'close']);
  });

  it('"Import another" opens the open dialog at once; cancelling it leaves the main view', async () => {
    await review();
    fake.answer('commit_import', 4);
    fireEvent.click(screen.getByRole('button', { name: 'Import 4' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Import another' }));
    await waitFor(() => expect(fake.sent('dialog.open')).toHaveLength(2));
    await screen.findByRole('dialog', { name: 'Import and export' });
    await waitFor(() => expect(events).toEqual(['changed']));
  });

  it.each([
    ['Could not store an imported item.', 'Could not store an imported item.'],
    [new Error('Disk full'), 'Disk full'],
    [{ odd: true }, 'Import failed.'],
  ])('a refused commit (%s) keeps the review and its edits', async (error, text) => {
    await review();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Include Wifi' }));
    fake.refuse('commit_import', error);
    fireEvent.click(screen.getByRole('button', { name: 'Import 3' }));
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(screen.getByText('3 of 4 selected')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Import 3' }).hasAttribute('disabled')).toBe(false);
  });

  it('with nothing ticked the import button is off and nothing is sent', async () => {
    await review();
    fireEvent.click(screen.getByRole('button', { name: 'Uncheck shown' }));
    expect(screen.getByRole('button', { name: 'Import 0' }).hasAttribute('disabled')).toBe(true);
    expect(fake.sent('commit_import')).toEqual([]);
  });

  it('Escape leaves an untouched review for the main view, and never throws away edits unasked', async () => {
    await review();
    fireEvent.keyDown(document, { key: 'Escape' });
    await screen.findByRole('dialog', { name: 'Import and export' });
    expect(events).toEqual([]);

    fireEvent.click(row('Import a file'));
    fake.dialogAnswers.push('/again.csv');
    fireEvent.click(row('Import a file'));
    await screen.findByRole('dialog', { name: 'Review import' });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Include Wifi' }));
    fireEvent.keyDown(document, { key: 'Escape' });
    const ask = await screen.findByRole('dialog', { name: 'Discard this import?' });
    // Escape on the question closes the question only.
    fireEvent.keyDown(document, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Discard this import?' })).toBeNull());
    expect(screen.getByText('3 of 4 selected')).toBeTruthy();
    expect(ask.isConnected).toBe(false);
    // "Cancel" in the foot discards at once, as its note says.
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await screen.findByRole('dialog', { name: 'Import and export' });
    expect(fake.sent('commit_import')).toEqual([]);
    expect(events).toEqual([]);
  });

  it('a failed get_meta leaves only "None" to assign to', async () => {
    fake.refuse('get_meta', 'Metadata is corrupted.');
    fake.answer('preview_import', PREVIEW);
    fake.dialogAnswers.push('/x.csv');
    open();
    fireEvent.click(row('Import a file'));
    const bulk = await screen.findByRole('combobox', { name: 'Assign shown to' });
    expect([...bulk.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['None']);
    expect(screen.queryByRole('alert')?.textContent ?? '').toBe('');
  });
});
