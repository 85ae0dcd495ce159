import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { App } from './App';
import { installFakePlatform, type FakePlatform } from './test/fakePlatform';
import { summary } from './test/items';
import { ALEX, PRIMARY } from './test/profiles';

let fake: FakePlatform;
const root = document.documentElement;

// The vault screen is a chunk the page asks for after its first frame; here
// it is loaded before the tests, whose waits are not for the test runner to
// compile it on a busy machine.
beforeAll(async () => {
  await import('./screens/Vault/VaultScreen');
});

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('quorvane.disclosure.v1', '1');
  root.removeAttribute('style');
  root.setAttribute('data-theme', 'dark');
  fake = installFakePlatform()
    .answer('list_profiles', [PRIMARY, ALEX])
    .answer('vault_status', { exists: true })
    .answer('totp_status', false)
    .answer('unlock_vault', { item_count: 0 })
    .answer('list_items', [])
    .answer('get_meta', { members: [], folders: [] });
});
afterEach(() => {
  cleanup();
  fake.remove();
  vi.useRealTimers();
});

const user = () =>
  vi.isFakeTimers() ? userEvent.setup({ advanceTimers: vi.advanceTimersByTime.bind(vi) }) : userEvent.setup();

async function unlockAs(name: string, u = user()) {
  await u.click(await screen.findByRole('button', { name: new RegExp(`^${name}`) }));
  await u.type(await screen.findByLabelText('Master password'), 'correct horse');
  await u.click(screen.getByRole('button', { name: 'Unlock' }));
  await screen.findByRole('button', { name: 'Profile menu' });
}

async function chooseFromMenu(entry: string, u = user()) {
  await u.click(screen.getByRole('button', { name: 'Profile menu' }));
  await u.click(screen.getByRole('menuitem', { name: entry }));
}

describe('App', () => {
  it('starts on the picker and locks the program once, for a page that was reloaded', async () => {
    render(<App />);
    expect(await screen.findByText("Who's using the vault?")).toBeTruthy();
    expect(fake.commands().sort()).toEqual(['list_profiles', 'lock_vault']);
    // The support service is asked for its flags once, whatever it answers.
    expect(fake.sent('http.fetch')).toEqual([
      { url: 'https://support.test/api/config/vault', method: 'GET' },
    ]);
  });

  it.each([
    ['Lock app', 'Enter your master password to unlock.'],
    ['Switch account', "Who's using the vault?"],
  ])('"%s" sends lock_vault and shows "%s"', async (entry, shown) => {
    render(<App />);
    await unlockAs('Primary');
    // The vault screen loads its list as it opens.
    await screen.findByText('No items here yet.');
    fake.calls.length = 0;
    await chooseFromMenu(entry);
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(fake.commands()[0]).toBe('lock_vault');
  });

  it('locks on "tray-lock" from every screen, and leaves the picker and unlock screen in place', async () => {
    render(<App />);
    await screen.findByText("Who's using the vault?");
    act(() => fake.emit('tray-lock'));
    expect(fake.commands().filter((c) => c === 'lock_vault')).toHaveLength(2);
    expect(screen.getByText("Who's using the vault?")).toBeTruthy();
    await unlockAs('Primary');
    act(() => fake.emit('tray-lock'));
    expect(await screen.findByText('Enter your master password to unlock.')).toBeTruthy();
    expect(fake.commands().filter((c) => c === 'lock_vault')).toHaveLength(3);
  });

  it('on "vault-adopted" returns to the unlock screen without a command, with the hint on the primary profile only', async () => {
    const hint = "Your phone's vault was synced here — unlock with your phone's master password.";
    render(<App />);
    await unlockAs('Primary');
    const before = fake.calls.length;
    act(() => fake.emit('vault-adopted'));
    expect(await screen.findByText(hint)).toBeTruthy();
    expect(fake.calls.slice(before).map((c) => c.name)).toEqual(['vault_status', 'totp_status']);

    const u = user();
    await u.click(screen.getByRole('button', { name: 'Switch' }));
    await u.click(await screen.findByRole('button', { name: /^Alex/ }));
    await screen.findByText('Enter your master password to unlock.');
    expect(screen.queryByText(hint)).toBeNull();
  });

  it('keeps the adopted hint until the primary profile is unlocked', async () => {
    const hint = "Your phone's vault was synced here — unlock with your phone's master password.";
    render(<App />);
    await screen.findByText("Who's using the vault?");
    act(() => fake.emit('vault-adopted'));
    await unlockAs('Primary');
    await chooseFromMenu('Lock app');
    await screen.findByText('Enter your master password to unlock.');
    expect(screen.queryByText(hint)).toBeNull();
  });

  it('applies the accent only while unlocked', async () => {
    localStorage.setItem('quorvane-accent:default', 'amber');
    render(<App />);
    await unlockAs('Primary');
    await waitFor(() => expect(root.style.getPropertyValue('--quorvane-on-primary')).toBe('#1B1205'));
    await chooseFromMenu('Switch account');
    await waitFor(() => expect(root.style.getPropertyValue('--quorvane-on-primary')).toBe(''));
  });

  it('draws the picker in the theme in force and a profile in its own', async () => {
    localStorage.setItem('quorvane-theme:a1b2', 'light');
    render(<App />);
    await unlockAs('Alex');
    expect(root.dataset.theme).toBe('light');
    await chooseFromMenu('Switch account');
    await screen.findByText("Who's using the vault?");
    expect(root.dataset.theme).toBe('light');
  });

  it.each(['tray-lock', 'vault-adopted'])(
    'keeps the recovery kit up through "%s", and its continue leads to the password form',
    async (event) => {
      let created = false;
      fake.answer('vault_status', () => ({ exists: created }));
      fake.answer('create_vault', () => {
        created = true;
        return { item_count: 0, recovery_key: 'AAAA-BBBB' };
      });
      render(<App />);
      const u = user();
      await u.click(await screen.findByRole('button', { name: /^Primary/ }));
      await u.type(await screen.findByLabelText('Master password'), 'correct horse');
      await u.type(screen.getByLabelText('Confirm password'), 'correct horse');
      await u.click(screen.getByRole('button', { name: 'Create vault' }));
      await screen.findByText('Save your recovery key');
      act(() => fake.emit(event));
      expect(
        await screen.findByText('The vault was locked while this was open. Continue to unlock it again.'),
      ).toBeTruthy();
      expect(screen.getByText('AAAA-BBBB')).toBeTruthy();
      await u.click(screen.getByRole('button', { name: "I've saved it — continue" }));
      expect(await screen.findByText('Enter your master password to unlock.')).toBeTruthy();
    },
  );

  it.each(['tray-lock', 'Lock app', 'Switch account'])(
    'a lock through "%s" takes the vault\'s toast away with it',
    async (how) => {
      fake.answer('list_items', [summary({ id: 'a', title: 'Mail' })]);
      render(<App />);
      const u = user();
      await unlockAs('Primary', u);
      await u.click(await screen.findByRole('button', { name: 'Generate' }));
      await screen.findByText(/^Password copied/);
      if (how === 'tray-lock') act(() => fake.emit('tray-lock'));
      else await chooseFromMenu(how, u);
      await waitFor(() => expect(screen.queryByRole('button', { name: 'Profile menu' })).toBeNull());
      expect(screen.getByRole('status').textContent).toBe('');
    },
  );

  it('asks for the list once an unlock, afresh after a lock', async () => {
    fake.answer('list_items', [summary({ id: 'a', title: 'Mail' })]);
    render(<App />);
    const u = user();
    const listsAfterUnlock = () => {
      const sent = fake.commands();
      const after = sent.slice(sent.lastIndexOf('unlock_vault') + 1);
      return { next: after[0], lists: after.filter((c) => c === 'list_items').length };
    };
    await unlockAs('Primary', u);
    expect(await screen.findByText('All items · 1')).toBeTruthy();
    expect(listsAfterUnlock()).toEqual({ next: 'list_items', lists: 1 });
    fake.answer('list_items', [summary({ id: 'a', title: 'Mail' }), summary({ id: 'b', title: 'Bank' })]);
    await chooseFromMenu('Lock app', u);
    await u.type(await screen.findByLabelText('Master password'), 'correct horse');
    await u.click(screen.getByRole('button', { name: 'Unlock' }));
    expect(await screen.findByText('All items · 2')).toBeTruthy();
    expect(listsAfterUnlock()).toEqual({ next: 'list_items', lists: 1 });
  });

  it('shows the first rows of a list that comes in parts, and its counts once it is whole', async () => {
    const first = [summary({ id: 'a', title: 'Bank', favorite: true }), summary({ id: 'b', title: 'Mail' })];
    const all = [...first, summary({ id: 'c', title: 'Shop', favorite: true })];
    let whole: (list: unknown) => void = () => {};
    fake
      .answer('list_items', () => new Promise((resolve) => (whole = resolve)))
      .head('list_items', first)
      .answer('get_meta', { members: [], folders: [{ id: 'f', name: 'Work' }] });
    render(<App />);
    await unlockAs('Primary');
    const rows = () => within(screen.getByRole('list', { name: 'Items' }));
    expect(await screen.findByRole('button', { name: /^Mail/ })).toBeTruthy();
    // A folder's removal asks first only when it holds items, which the
    // part cannot tell.
    const removeWork = screen.getByRole('button', { name: 'Remove Work' }) as HTMLButtonElement;
    expect(removeWork.disabled).toBe(true);
    // Neither a count of the part nor a count of nothing stands over them.
    expect(screen.getByRole('heading', { name: 'All items' })).toBeTruthy();
    expect(screen.getByRole('button', { name: /^Favorites/ }).textContent).toBe('Favorites');
    expect(rows().queryByRole('button', { name: /^Shop/ })).toBeNull();
    await act(async () => whole(all));
    expect(await screen.findByRole('heading', { name: 'All items · 3' })).toBeTruthy();
    expect(screen.getByRole('button', { name: /^Favorites/ }).textContent).toBe('Favorites2');
    expect(rows().getByRole('button', { name: /^Shop/ })).toBeTruthy();
    expect(removeWork.disabled).toBe(false);
  });

  it('takes the first rows away again when the list fails after them', async () => {
    let refuse: (error: unknown) => void = () => {};
    fake
      .answer('list_items', () => new Promise((_, reject) => (refuse = reject)))
      .head('list_items', [summary({ id: 'a', title: 'Bank' })]);
    render(<App />);
    await unlockAs('Primary');
    expect(await screen.findByRole('button', { name: /^Bank/ })).toBeTruthy();
    await act(async () => refuse('Could not read an item.'));
    expect(await screen.findByText('Could not read an item.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /^Bank/ })).toBeNull();
  });

  it('stops listening when it unmounts', () => {
    const { unmount } = render(<App />);
    expect(fake.listenerCount('tray-lock')).toBe(1);
    expect(fake.listenerCount('vault-adopted')).toBe(1);
    unmount();
    expect(fake.listenerCount('tray-lock')).toBe(0);
    expect(fake.listenerCount('vault-adopted')).toBe(0);
  });
});

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

describe('auto-lock', () => {
  const locked = () => screen.queryByText('Enter your master password to unlock.');

  it.each([
    ['the default 15 minutes', null, 900_000],
    ['5 minutes', '{"autoLockMin":5}', 300_000],
  ])('with %s locks after the full delay since the last input', async (_what, stored, delay) => {
    if (stored) localStorage.setItem('quorvane-prefs', stored);
    vi.useFakeTimers({ shouldAdvanceTime: false });
    render(<App />);
    await unlockAs('Primary');
    await advance(delay - 1000);
    for (const name of ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart']) {
      act(() => {
        window.dispatchEvent(new Event(name));
      });
      await advance(delay - 1000);
      expect(locked(), `after ${name}`).toBeNull();
    }
    await advance(1000);
    expect(fake.commands().filter((c) => c === 'lock_vault')).toHaveLength(2);
    await advance(100);
    expect(locked()).not.toBeNull();
  });

  it('never arms with 0, nor while locked', async () => {
    localStorage.setItem('quorvane-prefs', '{"autoLockMin":0}');
    vi.useFakeTimers({ shouldAdvanceTime: false });
    render(<App />);
    await unlockAs('Primary');
    await advance(24 * 3_600_000);
    expect(locked()).toBeNull();
  });
});
