import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import type { ProfileInfo } from '../../api/types';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { ALEX, PRIMARY } from '../../test/profiles';
import { UnlockScreen, type UnlockScreenProps } from './UnlockScreen';

const KEY = 'ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567-ABCD-EFGH-IJKL-MNOP-QRSA';
let fake: FakePlatform;

beforeEach(() => {
  fake = installFakePlatform()
    .answer('vault_status', { exists: true })
    .answer('totp_status', false)
    .answer('create_vault', { item_count: 0, recovery_key: KEY })
    .answer('unlock_vault', { item_count: 3 })
    .answer('reset_with_recovery', { item_count: 3 });
});
afterEach(() => {
  cleanup();
  fake.remove();
  vi.useRealTimers();
});

function show(props: Partial<UnlockScreenProps> = {}, profile: ProfileInfo = PRIMARY) {
  const all: UnlockScreenProps = {
    profile,
    adoptedHint: false,
    lockSignal: 0,
    onUnlocked: vi.fn(),
    onBack: vi.fn(),
    onRestart: vi.fn(),
    ...props,
  };
  const view = render(<UnlockScreen {...all} />);
  return {
    ...all,
    rerender: (more: Partial<UnlockScreenProps>) => view.rerender(<UnlockScreen {...all} {...more} />),
  };
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const errorLine = () => screen.getByRole('alert').textContent;

async function fill(values: Record<string, string>) {
  for (const [label, value] of Object.entries(values)) {
    await userEvent.clear(field(label));
    if (value) await userEvent.type(field(label), value);
  }
}

describe('UnlockScreen', () => {
  it.each([
    ['a vault without authenticator', { exists: true }, false, 'Enter your master password to unlock.'],
    [
      'no vault',
      { exists: false },
      false,
      "Set a master password. It's the only key — it never leaves this device.",
    ],
    [
      'no vault, even with an authenticator',
      { exists: false },
      true,
      "Set a master password. It's the only key — it never leaves this device.",
    ],
    ['a vault with an authenticator', { exists: true }, true, 'Enter your Authenticator code to continue.'],
  ])('with %s shows the right form', async (_what, status, totp, shown) => {
    fake.answer('vault_status', status).answer('totp_status', totp);
    show();
    expect(screen.getByText('Checking for a vault…')).toBeTruthy();
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(fake.calls).toEqual([
      { name: 'vault_status', args: { profile: 'default' } },
      { name: 'totp_status', args: { profile: 'default' } },
    ]);
  });

  it('shows the unlock form when a status query fails', async () => {
    fake.answer('totp_status', true).refuse('vault_status', 'No data folder.');
    show();
    expect(await screen.findByText('Enter your master password to unlock.')).toBeTruthy();
  });

  it("shows the profile's badge, name and role, and Switch goes back", async () => {
    const { onBack } = show({}, ALEX);
    await screen.findByText('Enter your master password to unlock.');
    expect(screen.getByText('Alex').textContent).toBe('Alex · Son');
    await userEvent.click(button('Switch'));
    expect(onBack).toHaveBeenCalled();
  });

  it.each([
    ['7 characters, even with a different confirmation', 'Abcdefg', 'Abcdefx', 'Use at least 8 characters.'],
    ['8 characters and a different confirmation', 'Abcdefgh', 'Abcdefgx', "Passwords don't match."],
  ])('refuses to create with %s', async (_what, password, confirmation, shown) => {
    fake.answer('vault_status', { exists: false });
    show();
    await screen.findByText('Confirm password');
    await fill({ 'Master password': password, 'Confirm password': confirmation });
    await userEvent.click(button('Create vault'));
    expect(errorLine()).toBe(shown);
    expect(fake.sent('create_vault')).toEqual([]);
  });

  it.each([
    [
      'a short password',
      { 'New master password': 'short', 'Confirm new password': 'short', 'Recovery key': '' },
      'Use at least 8 characters.',
    ],
    [
      'different passwords',
      { 'New master password': 'long enough', 'Confirm new password': 'long enougH', 'Recovery key': '' },
      "Passwords don't match.",
    ],
    [
      'a blank recovery key',
      {
        'New master password': 'long enough',
        'Confirm new password': 'long enough',
        'Recovery key': '  \n ',
      },
      'Enter your recovery key.',
    ],
  ])('refuses to recover with %s', async (_what, values, shown) => {
    show();
    await userEvent.click(
      await screen.findByRole('button', { name: 'Forgot your master password? Use recovery key' }),
    );
    expect(document.activeElement).toBe(field('Recovery key'));
    await fill(values);
    await userEvent.click(button('Reset password & unlock'));
    expect(errorLine()).toBe(shown);
    expect(fake.sent('reset_with_recovery')).toEqual([]);
  });

  it('sends the recovery key as typed and reports success', async () => {
    const { onUnlocked } = show();
    await userEvent.click(
      await screen.findByRole('button', { name: 'Forgot your master password? Use recovery key' }),
    );
    await fill({
      'Recovery key': ' abcd efgh',
      'New master password': 'new password',
      'Confirm new password': 'new password',
    });
    await userEvent.click(button('Reset password & unlock'));
    await waitFor(() => expect(onUnlocked).toHaveBeenCalled());
    expect(fake.sent('reset_with_recovery')).toEqual([
      { profile: 'default', recoveryKey: ' abcd efgh', newPassword: 'new password' },
    ]);
  });

  it.each([
    [
      "the program's text",
      'Incorrect master password, or the vault is corrupted.',
      'Incorrect master password, or the vault is corrupted.',
    ],
    ['anything else', { code: 7 }, 'Something went wrong.'],
  ])('on a refused unlock shows %s and empties the password', async (_what, error, shown) => {
    fake.refuse('unlock_vault', error);
    const { onUnlocked } = show();
    await userEvent.type(await screen.findByLabelText('Master password'), 'wrong one{Enter}');
    await waitFor(() => expect(errorLine()).toBe(shown));
    expect(field('Master password').value).toBe('');
    expect(onUnlocked).not.toHaveBeenCalled();
  });

  it('keeps Unlock disabled without a password, and shows and hides both fields together', async () => {
    fake.answer('vault_status', { exists: false });
    show();
    await screen.findByText('Confirm password');
    expect(button('Create vault').disabled).toBe(true);
    await userEvent.click(button('Show password'));
    expect(field('Master password').type).toBe('text');
    expect(field('Confirm password').type).toBe('text');
    await userEvent.click(button('Hide password'));
    expect(field('Confirm password').type).toBe('password');
    expect(field('Master password').autocomplete).toBe('off');
    expect(field('Confirm password').autocomplete).toBe('off');
  });

  it('rates the new password as it is typed', async () => {
    fake.answer('vault_status', { exists: false });
    show();
    await userEvent.type(await screen.findByLabelText('Master password'), 'abcdefgh');
    expect(screen.getByText('Weak')).toBeTruthy();
    await userEvent.type(field('Master password'), 'IJKL1234');
    expect(screen.getByText('Strong')).toBeTruthy();
  });
});

describe('the code step', () => {
  beforeEach(() => {
    fake.answer('totp_status', true);
  });

  it('keeps only digits, at most 6, and enables Verify at 6', async () => {
    show();
    const code = await screen.findByLabelText('Authenticator code');
    await userEvent.type(code, '12a-3 45');
    expect((code as HTMLInputElement).value).toBe('12345');
    expect(button('Verify').disabled).toBe(true);
    await userEvent.type(code, '67');
    expect((code as HTMLInputElement).value).toBe('123456');
    expect(button('Verify').disabled).toBe(false);
  });

  it.each([
    ['a wrong code', () => false, 'Incorrect code. Check your Authenticator.'],
    ['a failed check', () => Promise.reject('Authenticator not set up.'), 'Could not verify the code.'],
  ])('says so on %s', async (_what, answer, shown) => {
    fake.answer('totp_check', answer);
    show();
    await userEvent.type(await screen.findByLabelText('Authenticator code'), '123456{Enter}');
    await waitFor(() => expect(errorLine()).toBe(shown));
    expect(screen.getByText('Enter your Authenticator code to continue.')).toBeTruthy();
  });

  it('leads to the password form on a right code, and does not ask again after a wrong password', async () => {
    fake
      .answer('totp_check', true)
      .refuse('unlock_vault', 'Incorrect master password, or the vault is corrupted.');
    show();
    await userEvent.type(await screen.findByLabelText('Authenticator code'), '123456{Enter}');
    expect(fake.sent('totp_check')).toEqual([{ profile: 'default', code: '123456' }]);
    await userEvent.type(await screen.findByLabelText('Master password'), 'wrong{Enter}');
    await waitFor(() => expect(errorLine()).toBe('Incorrect master password, or the vault is corrupted.'));
    expect(screen.queryByLabelText('Authenticator code')).toBeNull();
  });

  it('lets a user who lost the authenticator recover, and start over without it', async () => {
    fake.confirmAnswers.push(true);
    show();
    await userEvent.click(
      await screen.findByRole('button', { name: 'Lost your authenticator? Use your recovery key' }),
    );
    expect(screen.getByText('Enter your recovery key and choose a new master password.')).toBeTruthy();
    await userEvent.click(button('Lost your recovery key too? Start over (erases vault)'));
    expect(
      await screen.findByText("Set a master password. It's the only key — it never leaves this device."),
    ).toBeTruthy();
    expect(fake.commands().slice(2)).toEqual(['reset_vault', 'totp_disable']);
    expect(fake.sent('totp_disable')).toEqual([{ profile: 'default' }]);
  });

  it('returns to the code step from the recovery form', async () => {
    show();
    await userEvent.click(
      await screen.findByRole('button', { name: 'Lost your authenticator? Use your recovery key' }),
    );
    await userEvent.click(button('Back to unlock'));
    expect(screen.getByText('Enter your Authenticator code to continue.')).toBeTruthy();
  });
});

describe('start over', () => {
  async function openRecovery() {
    show();
    await userEvent.click(
      await screen.findByRole('button', { name: 'Forgot your master password? Use recovery key' }),
    );
  }

  it('asks first, and sends nothing when cancelled', async () => {
    await openRecovery();
    await userEvent.click(button('Lost your recovery key too? Start over (erases vault)'));
    expect(fake.confirms).toEqual([
      "Start over?\n\nThis permanently ERASES the vault on this device. Only do this if you've lost both your master password and your recovery key. This cannot be undone.",
    ]);
    expect(fake.commands()).toEqual(['vault_status', 'totp_status']);
  });

  it('says so when the vault cannot be erased', async () => {
    fake.confirmAnswers.push(true);
    fake.refuse('reset_vault', 'Permission denied');
    await openRecovery();
    await userEvent.click(button('Lost your recovery key too? Start over (erases vault)'));
    await waitFor(() => expect(errorLine()).toBe('Could not reset the vault.'));
    expect(fake.sent('totp_disable')).toEqual([]);
  });
});

describe('the recovery kit', () => {
  async function create(props: Partial<UnlockScreenProps> = {}) {
    fake.answer('vault_status', { exists: false });
    const shown = show(props);
    await screen.findByText('Confirm password');
    await fill({ 'Master password': 'Tr0ub4dor&3xtra!!', 'Confirm password': 'Tr0ub4dor&3xtra!!' });
    await userEvent.click(button('Create vault'));
    await screen.findByText('Save your recovery key');
    return shown;
  }

  it('shows the key once the vault is made, and only "continue" leads on', async () => {
    const { onUnlocked } = await create();
    expect(screen.getByRole('textbox', { name: 'Recovery key' }).textContent).toBe(KEY);
    expect(screen.queryByRole('button', { name: 'Switch' })).toBeNull();
    expect(onUnlocked).not.toHaveBeenCalled();
    await userEvent.click(button("I've saved it — continue"));
    expect(onUnlocked).toHaveBeenCalled();
  });

  it('copies the key, says so, and clears the clipboard 25 s later', async () => {
    await create();
    // Effects the real clock has scheduled run before the clock is faked.
    await new Promise((r) => setTimeout(r, 150));
    vi.useFakeTimers();
    const u = userEvent.setup({ advanceTimers: vi.advanceTimersByTime.bind(vi) });
    await u.click(button('Copy recovery key'));
    expect(fake.clipboard).toBe(KEY);
    expect(button('Copied')).toBeTruthy();
    expect(screen.getByText('Copied — clipboard clears in 25s')).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2_500);
    });
    expect(button('Copy recovery key')).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(22_500);
    });
    expect(fake.clipboard).toBe('');
  });

  it('stays up through a lock, and then leads to the password form', async () => {
    const { onUnlocked, onRestart, rerender } = await create();
    rerender({ lockSignal: 1 });
    expect(
      await screen.findByText('The vault was locked while this was open. Continue to unlock it again.'),
    ).toBeTruthy();
    expect(screen.getByRole('textbox', { name: 'Recovery key' }).textContent).toBe(KEY);
    await userEvent.click(button("I've saved it — continue"));
    expect(onRestart).toHaveBeenCalled();
    expect(onUnlocked).not.toHaveBeenCalled();
  });

  it('shows the adopted hint on the kit too', async () => {
    await create({ adoptedHint: true });
    expect(
      screen.getByText("Your phone's vault was synced here — unlock with your phone's master password."),
    ).toBeTruthy();
  });
});
