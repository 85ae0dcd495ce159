import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/preact';
import { App } from './App';
import { installFakeBridge, removeFakeBridge } from './testBridge';

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

describe('App', () => {
  it('mounts with the product name and locked', () => {
    installFakeBridge();
    render(<App />);
    expect(screen.getByRole('heading', { name: 'Quorvane Vault' })).toBeTruthy();
    expect(document.querySelector('main')?.dataset.unlocked).toBe('false');
  });

  it('sends lock_vault when the tray asks, even when the program refuses it', async () => {
    const bridge = installFakeBridge(() => Promise.reject('Command lock_vault not found.'));
    render(<App />);
    bridge.emit('tray-lock');
    await waitFor(() => expect(bridge.calls.map((c) => c.name)).toEqual(['lock_vault']));
  });

  it('shows the adopted hint after vault-adopted without sending anything', async () => {
    const bridge = installFakeBridge();
    render(<App />);
    bridge.emit('vault-adopted');
    await waitFor(() => expect(document.querySelector('main')?.dataset.adopted).toBe('true'));
    expect(bridge.calls).toEqual([]);
  });

  it('stops listening when it unmounts', () => {
    const bridge = installFakeBridge();
    const { unmount } = render(<App />);
    expect(bridge.listenerCount('tray-lock')).toBe(1);
    unmount();
    expect(bridge.listenerCount('tray-lock')).toBe(0);
    expect(bridge.listenerCount('vault-adopted')).toBe(0);
  });
});
