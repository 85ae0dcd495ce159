import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { PREFS_DEFAULTS } from '../../lib/appearance';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { PRIMARY } from '../../test/profiles';
import { VaultScreen } from './VaultScreen';

const KEY = 'quorvane.disclosure.v1';
const show = () =>
  render(
    <VaultScreen
      profile={PRIMARY}
      onLock={() => {}}
      onSwitch={() => {}}
      prefs={PREFS_DEFAULTS}
      onPrefsChange={() => {}}
    />,
  );
const notice = () => screen.queryByRole('dialog', { name: 'How Quorvane keeps your vault private' });

let fake: FakePlatform;
beforeEach(() => {
  localStorage.clear();
  fake = installFakePlatform().answer('list_items', []).answer('get_meta', { members: [], folders: [] });
});
afterEach(() => {
  cleanup();
  fake.remove();
  vi.restoreAllMocks();
});

describe('the first-run notice', () => {
  it.each([
    ['nothing stored', null, true],
    ['an empty value', '', true],
    ['the acknowledgement', '1', false],
  ])('with %s shows: %s', (_what, stored, shown) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    show();
    expect(notice() !== null).toBe(shown);
  });

  it('stores the acknowledgement and is not shown at the next opening', async () => {
    show();
    await userEvent.click(screen.getByRole('button', { name: 'I understand' }));
    expect(notice()).toBeNull();
    expect(localStorage.getItem(KEY)).toBe('1');
    cleanup();
    show();
    expect(notice()).toBeNull();
  });

  it('is never shown when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    show();
    expect(notice()).toBeNull();
  });
});
