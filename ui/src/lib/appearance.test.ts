import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import indexHtml from '../../index.html?raw';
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

describe('the theme on the root', () => {
  // What index.html runs before the first paint.
  const early = indexHtml.match(/<script>([\s\S]*?)<\/script>/)?.[1] ?? '';
  const preferDark = (dark: boolean) =>
    vi
      .spyOn(window, 'matchMedia')
      .mockImplementation(
        (query: string) => ({ matches: dark === query.includes('dark'), media: query }) as MediaQueryList,
      );
  beforeEach(() => {
    // jsdom has no matchMedia of its own.
    window.matchMedia ??= () => ({ matches: false }) as MediaQueryList;
  });

  it.each([
    ['nothing stored', {}, 'dark'],
    ['light for the primary profile', { 'quorvane-theme:default': 'light' }, 'light'],
    ['dark for the primary profile', { 'quorvane-theme:default': 'dark' }, 'dark'],
    ['light under the plain key', { 'quorvane-theme': 'light' }, 'light'],
    [
      "the profile's key over the plain one",
      { 'quorvane-theme:default': 'dark', 'quorvane-theme': 'light' },
      'dark',
    ],
    ['a value that is no theme', { 'quorvane-theme:default': 'sepia', 'quorvane-theme': 'light' }, 'dark'],
  ] as const)(
    'with %s: the same before the first paint and after start, whatever the system prefers',
    (_what, stored, theme) => {
      for (const dark of [false, true]) {
        preferDark(dark);
        for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
        root.removeAttribute('data-theme');
        new Function(early)();
        expect(root.getAttribute('data-theme')).toBe(theme);
        root.removeAttribute('data-theme');
        initTheme();
        expect(root.getAttribute('data-theme')).toBe(theme);
        localStorage.clear();
      }
    },
  );

  it('is dark before the first paint when storage refuses', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    new Function(early)();
    expect(root.getAttribute('data-theme')).toBe('dark');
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
