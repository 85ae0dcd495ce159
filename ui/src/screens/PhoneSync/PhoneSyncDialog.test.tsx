import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import type { DeviceInfo } from '../../api/types';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { DEVICE_POLL_MS, PhoneSyncDialog } from './PhoneSyncDialog';

const drawn: { text: string; width: number }[] = [];
let drawFails = false;
vi.mock('../../lib/qr', () => ({
  qrDataUrl: async (text: string, width: number) => {
    if (drawFails) throw new Error('The code is too long for a QR code.');
    drawn.push({ text, width });
    return `data:image/png;base64,${btoa(text)}`;
  },
}));

const device = (id: string, name: string, over: Partial<DeviceInfo> = {}): DeviceInfo => ({
  id,
  name,
  status: 'active',
  paired_at: 1,
  last_seen: 0,
  ...over,
});

let fake: FakePlatform;
let toasts: string[];
let closed: number;
beforeEach(() => {
  fake = installFakePlatform().answer('list_devices', []);
  toasts = [];
  closed = 0;
  drawn.length = 0;
  drawFails = false;
});
afterEach(() => {
  cleanup();
  fake.remove();
  vi.useRealTimers();
});

const open = () => render(<PhoneSyncDialog onClose={() => closed++} flash={(t) => toasts.push(t)} />);

// A program whose pairing adds a device the way the sync host does: the
// name trimmed, "My phone" when empty, never synced.
function pairingProgram() {
  const devices: DeviceInfo[] = [];
  fake.answer('list_devices', () => devices.map((d) => ({ ...d })));
  fake.answer('pair_start', (args) => {
    const id = `d${devices.length + 1}`;
    devices.push(device(id, String(args.name ?? '').trim() || 'My phone'));
    return { code: `quorvane-pair:10.0.0.2:8788:${id}`, ip: '10.0.0.2', port: 8788, device_id: id };
  });
  return devices;
}

describe('PhoneSyncDialog', () => {
  it('asks for the devices at once and every 2.5 s while open, and not after closing', async () => {
    vi.useFakeTimers();
    fake.answer('list_devices', [device('a', 'Pixel', { status: 'wiped' })]);
    const view = open();
    expect(fake.commands()).toEqual(['list_devices']);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(DEVICE_POLL_MS * 2);
    });
    expect(fake.commands()).toEqual(['list_devices', 'list_devices', 'list_devices']);
    expect(screen.getByText('wipe pending')).toBeTruthy();
    view.unmount();
    await vi.advanceTimersByTimeAsync(DEVICE_POLL_MS * 2);
    expect(fake.commands()).toHaveLength(3);
  });

  it('a refused poll keeps the last list; with no phone the list heading is absent', async () => {
    vi.useFakeTimers();
    let answer: DeviceInfo[] = [];
    fake.answer('list_devices', () => answer);
    open();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.queryByText('Paired phones')).toBeNull();
    answer = [device('a', 'Pixel')];
    await act(async () => {
      await vi.advanceTimersByTimeAsync(DEVICE_POLL_MS);
    });
    expect(screen.getByText('Paired phones')).toBeTruthy();
    fake.refuse('list_devices', 'Something broke.');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(DEVICE_POLL_MS);
    });
    expect(screen.getByText('Pixel')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('pairs with the name as typed, draws the code, and "New code" pairs afresh', async () => {
    const devices = pairingProgram();
    open();
    fireEvent.input(screen.getByLabelText('Phone name'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Show QR' }));
    const qr = await screen.findByAltText('Pairing QR code');
    expect(fake.sent('pair_start')).toEqual([{ name: '' }]);
    expect(drawn).toEqual([{ text: 'quorvane-pair:10.0.0.2:8788:d1', width: 220 }]);
    expect(qr.getAttribute('src')).toBe(`data:image/png;base64,${btoa('quorvane-pair:10.0.0.2:8788:d1')}`);
    expect(screen.getByText('quorvane-pair:10.0.0.2:8788:d1')).toBeTruthy();
    expect(screen.queryByLabelText('Phone name')).toBeNull();
    await screen.findByText('My phone');
    expect(screen.getByText('not synced yet')).toBeTruthy();

    const before = fake.commands().filter((c) => c !== 'list_devices');
    fireEvent.click(screen.getByRole('button', { name: 'New code' }));
    expect(fake.commands().filter((c) => c !== 'list_devices')).toEqual(before);
    expect(screen.queryByAltText('Pairing QR code')).toBeNull();
    fireEvent.input(screen.getByLabelText('Phone name'), { target: { value: '  Galaxy ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Show QR' }));
    await screen.findByText('Galaxy');
    expect(fake.sent('pair_start')).toEqual([{ name: '' }, { name: '  Galaxy ' }]);
    expect(devices.map((d) => d.name)).toEqual(['My phone', 'Galaxy']);
    expect(screen.getAllByText('not synced yet')).toHaveLength(2);
  });

  it.each([
    [
      'a command refusal',
      () => fake.refuse('pair_start', 'Sync host is not running.'),
      'Could not start pairing.',
    ],
    [
      'a QR code that cannot be drawn',
      () => {
        pairingProgram();
        drawFails = true;
      },
      'The code is too long for a QR code.',
    ],
  ])('a failed pairing (%s) says so and keeps the name field', async (_what, arrange, line) => {
    arrange();
    open();
    fireEvent.click(screen.getByRole('button', { name: 'Show QR' }));
    expect((await screen.findByRole('alert')).textContent).toBe(line);
    expect(screen.getByRole('button', { name: 'Show QR' })).toHaveProperty('disabled', false);
    expect(screen.getByLabelText('Phone name')).toBeTruthy();
  });

  it('"Show QR" reads "…" and regeneration is disabled while pairing runs', async () => {
    let finish: (v: unknown) => void = () => {};
    fake.answer('pair_start', () => new Promise((r) => (finish = r)));
    open();
    fireEvent.click(screen.getByRole('button', { name: 'Show QR' }));
    await waitFor(() => expect(screen.getByRole('button', { name: '…' })).toHaveProperty('disabled', true));
    expect(screen.getByRole('button', { name: 'Regenerate Emergency Kit' })).toHaveProperty('disabled', true);
    finish({ code: 'c', ip: '', port: 0, device_id: 'x' });
    await screen.findByAltText('Pairing QR code');
    expect(screen.getByRole('button', { name: 'Regenerate Emergency Kit' })).toHaveProperty(
      'disabled',
      false,
    );
  });

  it.each([
    [
      'Remove',
      'remove_device',
      'Remove "Pixel 8"? Its future sync will stop. (This does not erase what\'s already on that phone — use Wipe for that.)',
      'Device removed.',
    ],
    [
      'Wipe',
      'wipe_device',
      'Remote-wipe "Pixel 8"? The next time it connects, its cached vault is cleared. If it never reconnects, it can\'t be wiped — change important passwords too.',
      "Wipe scheduled — it clears on the phone's next sync.",
    ],
  ])(
    '%s asks first: Cancel sends nothing, OK sends the id, reloads and tells',
    async (verb, command, question, toast) => {
      fake.answer('list_devices', [device('p8', 'Pixel 8', { last_seen: Date.now() / 1000 - 90 })]);
      open();
      await screen.findByText('synced 2 min ago');
      const button = screen.getByRole('button', { name: `${verb} Pixel 8` });

      fake.confirmAnswers.push(false);
      fireEvent.click(button);
      await waitFor(() => expect(fake.confirms).toEqual([question]));
      expect(fake.confirmKinds).toEqual(['warning']);
      expect(fake.sent(command)).toEqual([]);

      fake.confirmAnswers.push(true);
      const polls = fake.sent('list_devices').length;
      fireEvent.click(button);
      await waitFor(() => expect(toasts).toEqual([toast]));
      expect(fake.confirms).toEqual([question, question]);
      expect(fake.sent(command)).toEqual([{ id: 'p8' }]);
      expect(fake.sent('list_devices').length).toBe(polls + 1);
    },
  );

  it('a refused removal or wipe is said on the error line, with no toast', async () => {
    fake.answer('list_devices', [device('p8', 'Pixel 8')]);
    fake.refuse('wipe_device', 'Could not write the device list.');
    fake.refuse('remove_device', { code: 5 });
    open();
    await screen.findByText('Pixel 8');
    fake.confirmAnswers.push(true, true);
    fireEvent.click(screen.getByRole('button', { name: 'Wipe Pixel 8' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Could not write the device list.');
    fireEvent.click(screen.getByRole('button', { name: 'Remove Pixel 8' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Could not remove the device.'));
    expect(toasts).toEqual([]);
  });

  it('regenerates the kit after OK only, shows it once and copies it as a secret', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const key = 'ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567-ABCD-EFGH-IJKL-MNOP-QRST';
    fake.answer('regenerate_recovery_key', key);
    open();
    const question =
      'Regenerate your Emergency Kit? Your OLD recovery code will stop working immediately. Make sure you save the new one.';
    fake.confirmAnswers.push(false);
    fireEvent.click(screen.getByRole('button', { name: 'Regenerate Emergency Kit' }));
    await waitFor(() => expect(fake.confirms).toEqual([question]));
    expect(fake.sent('regenerate_recovery_key')).toEqual([]);

    fake.confirmAnswers.push(true);
    fireEvent.click(screen.getByRole('button', { name: 'Regenerate Emergency Kit' }));
    await screen.findByText(key);
    expect(
      screen.getByText(
        "New Emergency Kit created. Save it now — it won't be shown again, and the old one no longer works.",
      ),
    ).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Regenerate Emergency Kit' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Copy Emergency Kit' }));
    await waitFor(() =>
      expect(toasts).toEqual(['Emergency Kit copied — store it safely. Clipboard clears in 25s.']),
    );
    expect(fake.clipboard).toBe(key);
    await vi.advanceTimersByTimeAsync(25_000);
    expect(fake.clipboard).toBe('');
  });

  it.each([
    ['a command refusal', 'Vault is locked.', 'Could not regenerate the Emergency Kit.'],
    ['a page error', new Error('Lost the connection.'), 'Lost the connection.'],
  ])('a failed regeneration (%s) shows its line and keeps the button', async (_what, error, line) => {
    fake.refuse('regenerate_recovery_key', error);
    fake.confirmAnswers.push(true);
    open();
    fireEvent.click(screen.getByRole('button', { name: 'Regenerate Emergency Kit' }));
    expect((await screen.findByRole('alert')).textContent).toBe(line);
    expect(screen.getByRole('button', { name: 'Regenerate Emergency Kit' })).toHaveProperty(
      'disabled',
      false,
    );
  });

  it('copies the pairing code; a refused clipboard still tells, without promising the clear', async () => {
    pairingProgram();
    fake.clipboardRefused = true;
    open();
    fireEvent.click(screen.getByRole('button', { name: 'Show QR' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Copy pairing code' }));
    await waitFor(() => expect(toasts).toEqual(['Pairing code copied.']));
  });

  it('closes on its close button and on Escape', () => {
    open();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(closed).toBe(2);
    expect(screen.getByRole('dialog', { name: 'Phone sync & security' })).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Phone sync & devices' })).toBeTruthy();
  });
});
