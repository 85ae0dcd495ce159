import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/preact';
import { App } from './App';
import { installFakePlatform, type FakePlatform } from './test/fakePlatform';

let fake: FakePlatform;

afterEach(() => {
  cleanup();
  fake.remove();
});

describe('App', () => {
  it('mounts with the product name and locked', () => {
    fake = installFakePlatform();
    render(<App />);
    expect(screen.getByRole('heading', { name: 'Quorvane Vault' })).toBeTruthy();
    expect(document.querySelector('main')?.dataset.unlocked).toBe('false');
  });

  it('sends lock_vault when the tray asks, even when the program refuses it', async () => {
    fake = installFakePlatform().refuse('lock_vault', 'Command lock_vault not found.');
    render(<App />);
    fake.emit('tray-lock');
    await waitFor(() => expect(fake.calls.map((c) => c.name)).toEqual(['lock_vault']));
  });

  it('shows the adopted hint after vault-adopted without sending anything', async () => {
    fake = installFakePlatform();
    render(<App />);
    fake.emit('vault-adopted');
    await waitFor(() => expect(document.querySelector('main')?.dataset.adopted).toBe('true'));
    expect(fake.calls).toEqual([]);
  });

  it('stops listening when it unmounts', () => {
    fake = installFakePlatform();
    const { unmount } = render(<App />);
    expect(fake.listenerCount('tray-lock')).toBe(1);
    unmount();
    expect(fake.listenerCount('tray-lock')).toBe(0);
    expect(fake.listenerCount('vault-adopted')).toBe(0);
  });
});
