// The fixed texts of the settings screen, exactly as the product words them.

export const S = {
  title: 'Settings',
  sidebar: 'Show on the sidebar',
  favorites: 'Favorites',
  family: 'Family',
  folders: 'Folders',
  categories: 'Categories',
  appearance: 'Appearance',
  theme: 'Theme',
  light: 'Light',
  dark: 'Dark',
  accent: 'Accent color',
  security: 'Security',
  autoLockBefore: 'Auto-lock after ',
  autoLockAfter: ' minutes of inactivity',
  browser: 'Browser integration',
  allowExtensions: 'Allow browser extensions to autofill',
  browserNoteStart:
    "When on, the extension auto-installs into Chrome, Edge and Brave (accept the browser's one-time ",
  browserNoteWord: '"enable"',
  browserNoteEnd:
    ' prompt). For Firefox, add it in one click below. It works only while your vault is unlocked.',
  getExtension: ' Get the browser extension ',
  cancel: 'Cancel',
  ok: 'OK',
  savedNote: 'Changes are saved on this device when you select OK.',
};
