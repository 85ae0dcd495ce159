import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { ACCENTS, PREFS_DEFAULTS, setThemeProfile, type Prefs } from '../../lib/appearance';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { SettingsDialog } from './SettingsDialog';

let fake: FakePlatform;
let saved: Prefs[];
let closed: number;
beforeEach(() => {
  fake = installFakePlatform().answer('bridge_status', false);
  saved = [];
  closed = 0;
  localStorage.clear();
  setThemeProfile('alex');
  document.documentElement.setAttribute('data-theme', 'dark');
  document.documentElement.removeAttribute('style');
});
afterEach(() => {
  cleanup();
  fake.remove();
  setThemeProfile('default');
});

async function open(prefs: Prefs = PREFS_DEFAULTS) {
  render(<SettingsDialog prefs={prefs} onChange={(p) => saved.push(p)} onClose={() => closed++} />);
  await waitFor(() => expect(fake.sent('bridge_status')).toHaveLength(1));
  // The answer is in once the checkbox has had its chance to change.
  await Promise.resolve();
}

const box = (name: string | RegExp) => screen.getByRole('checkbox', { name }) as HTMLInputElement;
const toggle = (name: string | RegExp) => fireEvent.click(box(name));
const ok = () => fireEvent.click(screen.getByRole('button', { name: 'OK' }));
const AUTO_LOCK = 'Auto-lock after 15 minutes of inactivity';
const INTEGRATION = 'Allow browser extensions to autofill';
const stored = () => ({
  theme: localStorage.getItem('quorvane-theme:alex'),
  accent: localStorage.getItem('quorvane-accent:alex'),
});

describe('SettingsDialog on "OK"', () => {
  it.each<[string, Prefs, () => void, Prefs]>([
    ['no change saves the same values', PREFS_DEFAULTS, () => {}, PREFS_DEFAULTS],
    [
      'unticked sidebar sections',
      PREFS_DEFAULTS,
      () => {
        toggle('Favorites');
        toggle('Categories');
      },
      { ...PREFS_DEFAULTS, showFavorites: false, showCategories: false },
    ],
    ['auto-lock turned off', PREFS_DEFAULTS, () => toggle(AUTO_LOCK), { ...PREFS_DEFAULTS, autoLockMin: 0 }],
    [
      'auto-lock turned on offers 15 minutes',
      { ...PREFS_DEFAULTS, autoLockMin: 0 },
      () => toggle(AUTO_LOCK),
      PREFS_DEFAULTS,
    ],
    [
      'a stored period other than 15 is kept while the box is left alone',
      { ...PREFS_DEFAULTS, autoLockMin: 5 },
      () => toggle('Family'),
      { ...PREFS_DEFAULTS, autoLockMin: 5, showFamily: false },
    ],
    [
      'a stored period unticked and ticked again becomes 15',
      { ...PREFS_DEFAULTS, autoLockMin: 5 },
      () => {
        toggle(AUTO_LOCK);
        toggle(AUTO_LOCK);
      },
      PREFS_DEFAULTS,
    ],
  ])('%s', async (_what, prefs, change, expected) => {
    await open(prefs);
    expect(box(AUTO_LOCK).checked).toBe(prefs.autoLockMin > 0);
    change();
    ok();
    expect(saved).toEqual([expected]);
    expect(closed).toBe(1);
    // Nothing else was chosen: no theme or accent stored, no switch sent.
    expect(stored()).toEqual({ theme: null, accent: null });
    expect(fake.sent('bridge_set_enabled')).toEqual([]);
  });

  it.each<[string, boolean | 'refused', (() => void)[], { enabled: boolean }[]]>([
    ['on, turned off', true, [() => toggle(INTEGRATION)], [{ enabled: false }]],
    ['off, turned on', false, [() => toggle(INTEGRATION)], [{ enabled: true }]],
    ['off, turned on and off again', false, [() => toggle(INTEGRATION), () => toggle(INTEGRATION)], []],
    ['unknown (refused status), left off', 'refused', [], []],
    ['unknown (refused status), ticked', 'refused', [() => toggle(INTEGRATION)], [{ enabled: true }]],
  ])('browser integration %s', async (_what, status, steps, sent) => {
    if (status === 'refused') fake.refuse('bridge_status', 'No bridge.');
    else fake.answer('bridge_status', status);
    await open();
    await waitFor(() => expect(box(INTEGRATION).checked).toBe(status === true));
    for (const step of steps) step();
    ok();
    expect(fake.sent('bridge_set_enabled')).toEqual(sent);
  });

  it('applies and stores a new theme and accent for the current profile', async () => {
    await open();
    fireEvent.change(screen.getByRole('combobox', { name: 'Theme' }), { target: { value: 'light' } });
    fireEvent.click(screen.getByRole('radio', { name: 'Teal' }));
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    ok();
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(stored()).toEqual({ theme: 'light', accent: 'teal' });
    expect(document.documentElement.style.getPropertyValue('--quorvane-primary')).toBe('#0D9488');
    expect(saved).toEqual([PREFS_DEFAULTS]);
  });

  it('a sent switch that fails is not waited for: the dialog has closed', async () => {
    fake.refuse('bridge_set_enabled', 'Could not register the host.');
    await open();
    toggle(INTEGRATION);
    ok();
    expect(closed).toBe(1);
    await Promise.resolve();
    expect(fake.sent('bridge_set_enabled')).toEqual([{ enabled: true }]);
  });
});

describe('SettingsDialog', () => {
  it('Cancel, the close button and Escape leave everything as it was', async () => {
    await open();
    fireEvent.change(screen.getByRole('combobox', { name: 'Theme' }), { target: { value: 'light' } });
    fireEvent.click(screen.getByRole('radio', { name: 'Rose' }));
    toggle('Favorites');
    toggle(INTEGRATION);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(closed).toBe(3);
    expect(saved).toEqual([]);
    expect(stored()).toEqual({ theme: null, accent: null });
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(fake.sent('bridge_set_enabled')).toEqual([]);
  });

  it('draws every accent in the theme chosen here, with a check on the chosen one', async () => {
    localStorage.setItem('quorvane-accent:alex', 'amber');
    await open();
    const group = screen.getByRole('radiogroup', { name: 'Accent color' });
    const swatches = within(group).getAllByRole('radio');
    const colours = () => swatches.map((s) => s.style.background);
    const rgb = (hex: string) => {
      const n = parseInt(hex.slice(1), 16);
      return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
    };
    expect(swatches.map((s) => s.getAttribute('aria-label'))).toEqual(ACCENTS.map((a) => a.name));
    expect(colours()).toEqual(ACCENTS.map((a) => rgb(a.dark.primary)));
    fireEvent.change(screen.getByRole('combobox', { name: 'Theme' }), { target: { value: 'light' } });
    expect(colours()).toEqual(ACCENTS.map((a) => rgb(a.light.primary)));
    const chosen = swatches.filter((s) => s.getAttribute('aria-checked') === 'true');
    expect(chosen.map((s) => s.title)).toEqual(['Amber']);
    // Amber has a dark on-primary colour; the others draw the check in white.
    expect(chosen[0].style.color).toBe(rgb('#1B1205'));
    expect(chosen[0].querySelector('svg')).not.toBeNull();
  });

  it('opens the product page for the extension in the default browser', async () => {
    await open();
    fireEvent.click(screen.getByRole('button', { name: /Get the browser extension/ }));
    await waitFor(() => expect(fake.opened).toEqual(['https://quorvane.com/my-vault']));
  });
});
