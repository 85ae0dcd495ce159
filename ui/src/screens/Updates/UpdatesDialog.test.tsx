import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import type { DownloadEvent } from '../../api/platform';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { UpdatesDialog } from './UpdatesDialog';

let fake: FakePlatform;
beforeEach(() => {
  fake = installFakePlatform();
});
afterEach(() => {
  cleanup();
  fake.remove();
});

const backdrop = () => document.querySelector('.backdrop') as HTMLElement;
const shown = () => screen.getByRole('dialog', { name: 'Software updates' }).textContent;

// A download the test moves on by hand: `report` sends the updater's events,
// `end` settles it.
function heldDownload() {
  const held: { report: (e: DownloadEvent) => void; end: (error?: unknown) => void } = {
    report: () => {},
    end: () => {},
  };
  fake.download = (report) =>
    new Promise<void>((resolve, reject) => {
      held.report = (e) => act(() => report(e));
      held.end = (error) => (error === undefined ? resolve() : reject(error));
    });
  return held;
}

describe('UpdatesDialog', () => {
  it.each([
    ['no update', () => null, " You're on the latest version.", 'Current version 0.3.7.', 'Done'],
    [
      'an update',
      () => ({ version: '1.2.0', notes: 'Faster unlock.\nFixes.' }),
      ' Version 1.2.0 is available.',
      'You have 0.3.7. The update is signature-verified, then installs and restarts the app.',
      'Download & install',
    ],
    [
      'a failure with an error object',
      () => Promise.reject(new Error('The update manifest has no version.')),
      'The update manifest has no version.',
      'If this keeps happening, you can download the latest build from quorvane.com.',
      'Close',
    ],
    [
      'a failure with a text',
      () => Promise.reject('offline'),
      "Couldn't check for updates.",
      'If this keeps happening, you can download the latest build from quorvane.com.',
      'Close',
    ],
  ])('checks when it opens and shows %s', async (_what, update, line, sub, button) => {
    fake.update = update;
    render(<UpdatesDialog onClose={() => {}} />);
    expect(shown()).toContain(' Checking for updates…');
    await screen.findByText(sub);
    expect(shown()).toContain(line);
    const foot = document.querySelector('.modal-foot') as HTMLElement;
    expect(
      within(foot)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual([button]);
    expect(fake.sent('updater.check')).toHaveLength(1);
  });

  it('shows the release notes as they are written, and none when there are none', async () => {
    fake.update = () => ({ version: '1.2.0', notes: '<b>Faster</b>\n  unlock' });
    render(<UpdatesDialog onClose={() => {}} />);
    const notes = await screen.findByText(/Faster/);
    expect(notes.tagName).toBe('PRE');
    expect(notes.textContent).toBe('<b>Faster</b>\n  unlock');
    cleanup();
    fake.update = () => ({ version: '1.2.0' });
    render(<UpdatesDialog onClose={() => {}} />);
    await screen.findByText(' Version 1.2.0 is available.', { normalizer: (t) => t });
    expect(document.querySelector('pre')).toBeNull();
  });

  it('downloads with a progress bar, cannot be closed meanwhile, and restarts when installed', async () => {
    fake.update = () => ({ version: '1.2.0' });
    const download = heldDownload();
    const onClose = vi.fn();
    render(<UpdatesDialog onClose={onClose} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Download & install' }));
    expect(shown()).toContain(' Downloading update… 0%');
    expect(shown()).toContain('Please keep the app open — it will restart automatically when done.');
    download.report({ event: 'Started', data: { contentLength: 1024 * 1024 } });
    download.report({ event: 'Progress', data: { chunkLength: 512 * 1024 } });
    const bar = screen.getByRole('progressbar');
    expect([
      bar.getAttribute('aria-valuenow'),
      bar.getAttribute('aria-valuemin'),
      bar.getAttribute('aria-valuemax'),
    ]).toEqual(['50', '0', '100']);
    expect((bar.firstElementChild as HTMLElement).style.width).toBe('50%');
    expect(shown()).toContain(' Downloading update… 50%');

    expect(document.querySelector('.modal-foot')).toBeNull();
    const close = screen.getByRole('button', { name: 'Close' }) as HTMLButtonElement;
    expect(close.disabled).toBe(true);
    await userEvent.keyboard('{Escape}');
    fireEvent.mouseDown(backdrop());
    fireEvent.click(close);
    expect(onClose).not.toHaveBeenCalled();

    download.report({ event: 'Finished' });
    expect(shown()).toContain(' Downloading update… 100%');
    download.end();
    await vi.waitFor(() => expect(fake.sent('process.restart')).toHaveLength(1));
  });

  it.each([
    [
      'an error object',
      new Error('The update is signed with another key.'),
      'The update is signed with another key.',
    ],
    ['a text', 'The update is signed with another key.', 'The update could not be installed.'],
  ])('ends a failed installation in the error phase with %s', async (_what, error, text) => {
    fake.update = () => ({ version: '1.2.0' });
    const download = heldDownload();
    const onClose = vi.fn();
    render(<UpdatesDialog onClose={onClose} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Download & install' }));
    download.end(error);
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(fake.sent('process.restart')).toHaveLength(0);
    await userEvent.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['Escape', () => userEvent.keyboard('{Escape}')],
    ['the backdrop', () => fireEvent.mouseDown(backdrop())],
    ['the close button', () => userEvent.click(screen.getByRole('button', { name: 'Close' }))],
    ['Done', () => userEvent.click(screen.getByRole('button', { name: 'Done' }))],
  ])('closes on %s when not downloading', async (_what, act) => {
    const onClose = vi.fn();
    render(<UpdatesDialog onClose={onClose} />);
    await screen.findByText('Current version 0.3.7.');
    await act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('drops a check answered after it closed, and checks again when reopened', async () => {
    let answer: (v: null) => void = () => {};
    fake.update = () => new Promise((resolve) => (answer = resolve));
    const onClose = vi.fn();
    const { unmount } = render(<UpdatesDialog onClose={onClose} />);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    unmount();
    await act(async () => answer(null));
    render(<UpdatesDialog onClose={onClose} />);
    expect(shown()).toContain(' Checking for updates…');
    expect(fake.sent('updater.check')).toHaveLength(2);
  });
});
