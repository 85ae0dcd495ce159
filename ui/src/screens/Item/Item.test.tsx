import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import type { ItemRecord } from '../../api/types';
import { newItemRecord } from '../../lib/items';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { ItemEditor } from './ItemEditor';
import { ItemView } from './ItemView';

const META = { members: [{ id: 'dad', name: 'Dad' }], folders: [{ id: 'work', name: 'Work' }] };
const login = (over: Partial<ItemRecord> = {}): ItemRecord => ({
  ...newItemRecord('login'),
  title: 'GitHub',
  ...over,
});

let fake: FakePlatform;
beforeEach(() => {
  fake = installFakePlatform();
});
afterEach(() => {
  cleanup();
  fake.remove();
});

function edit(initial: ItemRecord, extra: Partial<Parameters<typeof ItemEditor>[0]> = {}) {
  const onSave = vi.fn();
  render(
    <ItemEditor initial={initial} isNew={false} meta={META} onSave={onSave} onCancel={() => {}} {...extra} />,
  );
  return onSave;
}
const save = () => fireEvent.click(screen.getByRole('button', { name: 'Save' }));
const passwordBox = () => screen.getByLabelText('Password') as HTMLInputElement;

describe('ItemEditor', () => {
  it('switching a login to a secure note hides its login fields and keeps their values', () => {
    const rec = login({ username: 'octo', password: 'pw', totp: 'JBSWY3DPEHPK3PXP', url: 'github.com' });
    const onSave = edit(rec);
    fireEvent.change(screen.getByLabelText('Type'), { target: { value: 'note' } });
    for (const label of ['Username or email', 'Password', 'TOTP secret or otpauth:// URI', 'Website']) {
      expect(screen.queryByLabelText(label)).toBeNull();
    }
    expect((screen.getByLabelText('Notes') as HTMLTextAreaElement).rows).toBe(8);
    save();
    expect(onSave).toHaveBeenCalledWith({ ...rec, kind: 'note' });
  });

  it.each([
    ['card', 'Cardholder / username', false],
    ['identity', 'Username or email', false],
    ['login', 'Username or email', true],
  ] as const)('a %s offers %s; the website only for a login', (kind, userLabel, website) => {
    edit(login({ kind }));
    expect(screen.getByLabelText(userLabel)).toBeTruthy();
    expect(!!screen.queryByLabelText('Website')).toBe(website);
  });

  it.each([
    ['', true],
    ['   ', true],
    [' Mail ', false],
  ])('a title of %j: Save disabled %s; saved untrimmed', (title, disabled) => {
    const onSave = edit(login(), { isNew: true });
    fireEvent.input(screen.getByLabelText('Title'), { target: { value: title } });
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(disabled);
    save();
    if (disabled) expect(onSave).not.toHaveBeenCalled();
    else expect(onSave.mock.calls[0][0].title).toBe(' Mail ');
  });

  it('the generator panel replaces the password at once with each change', () => {
    edit(login({ password: 'old' }));
    fireEvent.click(screen.getByRole('button', { name: 'Generator options' }));
    fireEvent.input(screen.getByRole('slider', { name: 'Password length' }), { target: { value: '32' } });
    expect(passwordBox().value).toHaveLength(32);
    for (const label of ['Upper', 'Lower', 'Symbols']) fireEvent.click(screen.getByLabelText(label));
    expect(passwordBox().value).toMatch(/^[2-9]{32}$/);
    fireEvent.click(screen.getByRole('button', { name: 'Regenerate' }));
    expect(passwordBox().value).toMatch(/^[2-9]{32}$/);
  });

  it('offers a suggestion while the password is empty and the username is not, and "Use" fills it', () => {
    edit(login());
    expect(screen.queryByText('Suggested strong password')).toBeNull();
    fireEvent.input(screen.getByLabelText('Username or email'), { target: { value: 'octo@example.com' } });
    const card = screen.getByRole('group', { name: 'Suggested strong password' });
    const suggestion = card.querySelector('.suggestion-text')!.textContent!;
    expect(suggestion).toHaveLength(20);
    fireEvent.click(screen.getByRole('button', { name: 'Use' }));
    expect(passwordBox().value).toBe(suggestion);
    expect(screen.queryByRole('group', { name: 'Suggested strong password' })).toBeNull();
  });

  it('adds, fills, hides and removes custom fields', () => {
    const onSave = edit(login());
    fireEvent.click(screen.getByRole('button', { name: 'Add field' }));
    fireEvent.click(screen.getByRole('button', { name: 'Add field' }));
    fireEvent.input(screen.getByLabelText('Custom field 1 name'), { target: { value: 'PIN' } });
    fireEvent.input(screen.getByLabelText('Custom field 1 value'), { target: { value: '1234' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Toggle secret' })[0]);
    expect((screen.getByLabelText('Custom field 1 value') as HTMLInputElement).type).toBe('password');
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove field' })[1]);
    save();
    expect(onSave.mock.calls[0][0].custom).toEqual([{ label: 'PIN', value: '1234', secret: true }]);
  });

  it('offers the folders of the metadata and archive or restore by the working copy', () => {
    const onArchive = vi.fn();
    edit(login({ archived: true }), { onArchive, onDelete: () => {} });
    const groups = [...screen.getByLabelText('Folder / member').querySelectorAll('optgroup')].map((g) => [
      g.label,
      g.textContent,
    ]);
    expect(groups).toEqual([
      ['Family', 'Dad'],
      ['Folders', 'Work'],
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Restore from archive' }));
    expect(onArchive).toHaveBeenCalledWith(false);
  });
});

describe('ItemView', () => {
  const view = (rec: ItemRecord, onCopy = vi.fn()) => {
    render(
      <ItemView
        record={rec}
        itemId="id1"
        onEdit={() => {}}
        onArchive={() => {}}
        onCopy={onCopy}
        onChanged={() => {}}
        flash={() => {}}
      />,
    );
    return onCopy;
  };

  it('shows only the title, the attachments and the foot for an item with only a title', () => {
    view(login({ updated_at: 1700000000 }));
    expect(screen.queryByText('Username')).toBeNull();
    expect(screen.getByText('Encrypted locally')).toBeTruthy();
    expect(screen.getByText(/^Updated /)).toBeTruthy();
    expect(screen.getByRole('region', { name: 'Attachments' })).toBeTruthy();
  });

  it.each(['a', 'correct horse battery staple and more'])(
    'masks a secret of any length (%j) with twelve dots',
    (password) => {
      view(login({ password }));
      expect(screen.getByText('••••••••••••')).toBeTruthy();
      fireEvent.click(screen.getByRole('button', { name: 'Show Password' }));
      expect(screen.getByText(password)).toBeTruthy();
    },
  );

  it('shows custom fields with a value, "Field" for an empty label, and copies them by their flag', () => {
    const onCopy = view(
      login({
        custom: [
          { label: '', value: 'plain', secret: false },
          { label: 'PIN', value: '9876', secret: true },
          { label: 'Empty', value: '', secret: false },
        ],
      }),
    );
    expect(screen.queryByText('Empty')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Copy Field' }));
    fireEvent.click(screen.getByRole('button', { name: 'Copy PIN' }));
    expect(onCopy.mock.calls).toEqual([
      ['Field', 'plain', false],
      ['PIN', '9876', true],
    ]);
  });

  it.each([
    ['example.com', ['https://example.com']],
    ['HTTP://Example.com', ['HTTP://Example.com']],
    ['javascript:alert(1)', []],
    ['file:///etc/passwd', []],
  ])('the website %j is no live link and opens %j through the opener', async (url, opened) => {
    view(login({ url }));
    expect(document.querySelector('a[href]')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: url }));
    fireEvent.click(screen.getByRole('button', { name: 'Open website' }));
    await Promise.resolve();
    expect(fake.opened).toEqual([...opened, ...opened]);
  });

  it('shows a live one-time code and copies it as a secret', async () => {
    const onCopy = view(login({ totp: 'jbsw y3dp ehpk 3pxp' }));
    const code = await screen.findByText(/^\d{3} \d{3}$/);
    expect(screen.getByText('One-time code (TOTP)')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Copy code' }));
    expect(onCopy).toHaveBeenCalledWith('One-time code', code.textContent!.replace(' ', ''), true);
  });

  it('draws no code row for a secret with no usable characters', async () => {
    view(login({ totp: '0189-!' }));
    await waitFor(() => expect(screen.queryByText('One-time code (TOTP)')).toBeNull());
  });
});
