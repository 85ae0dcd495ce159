import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { AboutDialog } from './AboutDialog';

let fake: FakePlatform;
beforeEach(() => {
  fake = installFakePlatform();
});
afterEach(() => {
  cleanup();
  fake.remove();
  vi.restoreAllMocks();
});

const QT_AGENT =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36';

function openWith(userAgent: string, onClose = () => {}) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent);
  render(<AboutDialog onClose={onClose} />);
  return screen.getByRole('dialog', { name: 'About' });
}

describe('AboutDialog', () => {
  it('names the product, the page version, the engine and the year', () => {
    const dialog = openWith(QT_AGENT);
    expect(screen.getByText('Quorvane Vault').tagName).toBe('STRONG');
    expect(screen.getByText('Version 0.3.7')).toBeTruthy();
    expect(screen.getByText('WebView2 · Chromium 102.0.5005.177')).toBeTruthy();
    expect(screen.getByText(`© ${new Date().getFullYear()} Quorvane`)).toBeTruthy();
    expect(dialog.textContent).toContain(
      'A local, zero-knowledge password manager. Your vault and master password never leave this device and are never sent to Quorvane or any server.',
    );
    expect(dialog.style.maxWidth).toBe('440px');
  });

  it('leaves out the engine line when the user agent names no Chrome version', () => {
    const dialog = openWith('Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0');
    expect(dialog.textContent).not.toContain('Chromium');
    expect(screen.getByText('Version 0.3.7')).toBeTruthy();
  });

  it('opens the three pages on the maker’s site, and a failed opener changes nothing', async () => {
    openWith(QT_AGENT);
    for (const name of ['Website', 'Privacy', 'Terms']) {
      await userEvent.click(screen.getByRole('button', { name }));
    }
    expect(fake.opened).toEqual([
      'https://quorvane.com/my-vault',
      'https://quorvane.com/my-vault/privacy',
      'https://quorvane.com/my-vault/terms',
    ]);
    fake.openUrl = () => Promise.reject('Could not open it');
    await userEvent.click(screen.getByRole('button', { name: 'Terms' }));
    expect(screen.getByRole('dialog', { name: 'About' })).toBeTruthy();
  });

  it.each([
    ['OK', () => userEvent.click(screen.getByRole('button', { name: 'OK' }))],
    ['the close button', () => userEvent.click(screen.getByRole('button', { name: 'Close' }))],
    ['the backdrop', () => fireEvent.mouseDown(document.querySelector('.backdrop') as HTMLElement)],
    ['Escape', () => userEvent.keyboard('{Escape}')],
  ])('closes on %s', async (_what, act) => {
    const onClose = vi.fn();
    openWith(QT_AGENT, onClose);
    await act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
