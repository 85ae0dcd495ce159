import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { setThemeProfile } from '../../lib/appearance';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { AuthenticatorDialog } from './AuthenticatorDialog';

const drawn: { text: string; width: number }[] = [];
let drawFails = false;
vi.mock('../../lib/qr', () => ({
  qrDataUrl: async (text: string, width: number) => {
    if (drawFails) throw new Error('no canvas');
    drawn.push({ text, width });
    return 'data:image/png;base64,AAAA';
  },
}));

let fake: FakePlatform;
let toasts: string[];
let closed: number;
beforeEach(() => {
  fake = installFakePlatform().answer('totp_status', false);
  toasts = [];
  closed = 0;
  drawn.length = 0;
  drawFails = false;
  setThemeProfile('alex');
});
afterEach(() => {
  cleanup();
  fake.remove();
  setThemeProfile('default');
});

const open = () => render(<AuthenticatorDialog onClose={() => closed++} flash={(t) => toasts.push(t)} />);
const field = () => screen.getByLabelText('6-digit code') as HTMLInputElement;
const enableButton = () => screen.getByRole('button', { name: /Enable Authenticator|Verifying…/ });
const secretShown = () => document.querySelector('code')?.textContent ?? '';

async function openOff() {
  open();
  await screen.findByText('Or enter this key manually');
}

describe('AuthenticatorDialog, off', () => {
  it('offers a new 32-character secret for the current profile, as text and as a QR code', async () => {
    await openOff();
    expect(fake.sent('totp_status')).toEqual([{ profile: 'alex' }]);
    const secret = secretShown();
    expect(secret).toMatch(/^[A-Z2-7]{32}$/);
    await screen.findByAltText('Authenticator QR code');
    expect(drawn).toEqual([
      {
        text: `otpauth://totp/Quorvane%20Vault%3Avault?secret=${secret}&issuer=Quorvane%20Vault&algorithm=SHA1&digits=6&period=30`,
        width: 200,
      },
    ]);
  });

  it('without a QR code the key is still there to type in', async () => {
    drawFails = true;
    await openOff();
    expect(secretShown()).toMatch(/^[A-Z2-7]{32}$/);
    expect(screen.queryByAltText('Authenticator QR code')).toBeNull();
  });

  it.each([
    ['typed letters, dashes and spaces', 'type', '12a-3 45', '12345', true],
    ['six digits pasted with a space between', 'paste', '123 456', '123456', false],
    ['more than six digits typed', 'type', '1234567', '123456', false],
    ['a pasted code with its label', 'paste', 'Code: 987-654', '987654', false],
    ['nothing but letters', 'type', 'abc', '', true],
  ])('the code field keeps digits only: %s', async (_what, how, input, kept, disabled) => {
    await openOff();
    const user = userEvent.setup();
    await user.click(field());
    if (how === 'paste') await user.paste(input);
    else await user.keyboard(input);
    expect(field().value).toBe(kept);
    expect(enableButton()).toHaveProperty('disabled', disabled);
  });

  it('enables with the profile, the secret and the code, then tells and closes', async () => {
    await openOff();
    const secret = secretShown();
    fireEvent.input(field(), { target: { value: '654321' } });
    fireEvent.click(enableButton());
    await waitFor(() => expect(closed).toBe(1));
    expect(fake.sent('totp_enable')).toEqual([{ profile: 'alex', secret, code: '654321' }]);
    expect(toasts).toEqual(['Authenticator enabled']);
  });

  it.each([
    ['the program’s sentence', "That code didn't match. Check your Authenticator and try again.", undefined],
    ['the fallback', { code: 3 }, 'Could not enable.'],
  ])('a refused code shows %s and keeps the secret for another try', async (_what, error, fallback) => {
    fake.refuse('totp_enable', error);
    await openOff();
    const secret = secretShown();
    fireEvent.input(field(), { target: { value: '000000' } });
    fireEvent.click(enableButton());
    expect((await screen.findByRole('alert')).textContent).toBe(fallback ?? error);
    expect(secretShown()).toBe(secret);
    expect(screen.getByAltText('Authenticator QR code')).toBeTruthy();
    expect(enableButton()).toHaveProperty('disabled', false);
    expect(closed).toBe(0);
    expect(toasts).toEqual([]);
  });

  it('reads "Verifying…" and cannot be sent twice while the program checks', async () => {
    let answer: (v: unknown) => void = () => {};
    fake.answer('totp_enable', () => new Promise((r) => (answer = r)));
    await openOff();
    fireEvent.input(field(), { target: { value: '111111' } });
    fireEvent.click(enableButton());
    await waitFor(() => expect(enableButton().textContent).toBe('Verifying…'));
    expect(enableButton()).toHaveProperty('disabled', true);
    fireEvent.submit(field().form as HTMLFormElement);
    answer(null);
    await waitFor(() => expect(closed).toBe(1));
    expect(fake.sent('totp_enable')).toHaveLength(1);
  });

  it('a new opening after a failed enable shows a different secret', async () => {
    fake.refuse('totp_enable', 'Wrong.');
    const first = open();
    await screen.findByText('Or enter this key manually');
    const before = secretShown();
    first.unmount();
    await openOff();
    expect(secretShown()).not.toBe(before);
  });
});

describe('AuthenticatorDialog, on', () => {
  beforeEach(() => {
    fake.answer('totp_status', true);
  });

  it('turns it off for the current profile, then tells and closes', async () => {
    open();
    await screen.findByText("Authenticator is on — you'll be asked for a code when unlocking.");
    expect(screen.queryByLabelText('6-digit code')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Turn off Authenticator' }));
    await waitFor(() => expect(closed).toBe(1));
    expect(fake.sent('totp_disable')).toEqual([{ profile: 'alex' }]);
    expect(toasts).toEqual(['Authenticator turned off']);
  });

  it('a refused turn-off is said and the screen stays on', async () => {
    fake.refuse('totp_disable', 'Could not remove the authenticator secret.');
    open();
    fireEvent.click(await screen.findByRole('button', { name: 'Turn off Authenticator' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Could not remove the authenticator secret.');
    expect(screen.getByRole('button', { name: 'Turn off Authenticator' })).toHaveProperty('disabled', false);
    expect(closed).toBe(0);
  });
});

describe('AuthenticatorDialog, status', () => {
  it('"Loading…" until the status comes; a refused one says so and asks again on request', async () => {
    fake.refuse('totp_status', { code: 1 });
    open();
    expect(screen.getByText('Loading…')).toBeTruthy();
    expect((await screen.findByRole('alert')).textContent).toContain(
      "Couldn't check whether the authenticator is on.",
    );
    fake.answer('totp_status', true);
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByRole('button', { name: 'Turn off Authenticator' });
    expect(fake.sent('totp_status')).toEqual([{ profile: 'alex' }, { profile: 'alex' }]);
  });

  it('is labelled for assistive technology and closes on Escape', async () => {
    open();
    expect(screen.getByRole('dialog', { name: 'Authenticator (two-factor)' })).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Authenticator (2FA)' })).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(closed).toBe(1);
  });
});
