import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  applyAccent,
  applyProfileTheme,
  clearAccent,
  currentTheme,
  initTheme,
  loadPrefs,
  PREFS_DEFAULTS,
  saveAccent,
  savePrefs,
  setTheme,
  setThemeProfile,
  storedAccent,
} from './appearance';

const root = document.documentElement;
const accentStyle = () =>
  [
    '--quorvane-primary',
    '--quorvane-primary-hover',
    '--quorvane-primary-rgb',
    '--quorvane-focus',
    '--quorvane-on-primary',
  ].map((p) => root.style.getPropertyValue(p));

beforeEach(() => {
  localStorage.clear();
  root.removeAttribute('data-theme');
  root.removeAttribute('style');
  setThemeProfile('default');
});
afterEach(() => vi.restoreAllMocks());

describe('loadPrefs', () => {
  it.each([
    ['nothing stored', null, PREFS_DEFAULTS],
    ['only autoLockMin 0', '{"autoLockMin":0}', { ...PREFS_DEFAULTS, autoLockMin: 0 }],
    [
      'every key',
      JSON.stringify({ ...PREFS_DEFAULTS, showFamily: false }),
      { ...PREFS_DEFAULTS, showFamily: false },
    ],
    ['not JSON', '{', PREFS_DEFAULTS],
    ['an array', '[1]', PREFS_DEFAULTS],
    [
      'a value of the wrong type',
      '{"autoLockMin":"soon","showFolders":false}',
      { ...PREFS_DEFAULTS, showFolders: false },
    ],
  ])('with %s', (_what, stored, expected) => {
    if (stored !== null) localStorage.setItem('quorvane-prefs', stored);
    expect(loadPrefs()).toEqual(expected);
  });

  it('reads back what was saved, and survives a storage that refuses', () => {
    savePrefs({ ...PREFS_DEFAULTS, showFavorites: false });
    expect(JSON.parse(localStorage.getItem('quorvane-prefs')!)).toMatchObject({ showFavorites: false });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(loadPrefs()).toEqual(PREFS_DEFAULTS);
  });
});

describe('theme', () => {
  it('starts dark when nothing is stored, and from the plain key as a fallback', () => {
    initTheme();
    expect(root.dataset.theme).toBe('dark');
    localStorage.setItem('quorvane-theme', 'light');
    initTheme();
    expect(currentTheme()).toBe('light');
  });

  it("takes a profile's own theme, and keeps the one in force for a profile without one", () => {
    initTheme();
    setThemeProfile('alex');
    setTheme('light');
    expect(localStorage.getItem('quorvane-theme:alex')).toBe('light');
    expect(localStorage.getItem('quorvane-theme')).toBeNull();
    setThemeProfile('default');
    initTheme();
    expect(currentTheme()).toBe('dark');
    setThemeProfile('alex');
    applyProfileTheme();
    expect(currentTheme()).toBe('light');
    setThemeProfile('sam');
    applyProfileTheme();
    expect(currentTheme()).toBe('light');
  });
});

describe('accent', () => {
  it.each([
    ['violet', 'dark', ['#8B5CF6', '#A78BFA', '139, 92, 246', 'rgba(139, 92, 246, 0.38)', '#FFFFFF']],
    ['violet', 'light', ['#7C3AED', '#6D28D9', '124, 58, 237', 'rgba(124, 58, 237, 0.38)', '#FFFFFF']],
    ['amber', 'light', ['#D97706', '#B45309', '217, 119, 6', 'rgba(217, 119, 6, 0.38)', '#1B1205']],
    ['graphite', 'dark', ['#64748B', '#94A3B8', '100, 116, 139', 'rgba(100, 116, 139, 0.38)', '#FFFFFF']],
  ] as const)('%s in %s sets the five properties', (id, theme, expected) => {
    saveAccent(id, theme);
    expect(accentStyle()).toEqual(expected);
    clearAccent();
    expect(accentStyle()).toEqual(['', '', '', '', '']);
  });

  it('gives violet for an unknown id, and reads the plain key as a fallback', () => {
    localStorage.setItem('quorvane-accent:default', 'chartreuse');
    expect(storedAccent()).toBe('violet');
    localStorage.clear();
    localStorage.setItem('quorvane-accent', 'teal');
    expect(storedAccent()).toBe('teal');
    applyAccent('light');
    expect(accentStyle()[0]).toBe('#0D9488');
  });
});
