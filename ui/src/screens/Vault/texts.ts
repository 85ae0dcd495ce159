// The fixed texts of the vault screen, exactly as the product words them.

import { PRODUCT, UI_VERSION } from '../../texts';

export const T = {
  versionLine: `${PRODUCT} v${UI_VERSION}`,
  dashboard: 'Dashboard',
  unlocked: 'Unlocked',
  searchLabel: 'Search vault',
  searchPlaceholder: 'Search vault…',
  toLight: 'Switch to light theme',
  toDark: 'Switch to dark theme',
  passwordHealth: 'Password health',
  profileMenu: 'Profile menu',
  updateNow: 'Update now',
  dismiss: 'Dismiss',
  vault: 'Vault',
  allItems: 'All items',
  favorites: 'Favorites',
  archive: 'Archive',
  family: 'Family',
  folders: 'Folders',
  categories: 'Categories',
  addMember: 'Add member',
  addFolder: 'Add folder',
  rename: 'Rename',
  remove: 'Remove',
  selectMultiple: 'Select multiple',
  cancelSelection: 'Cancel selection',
  addItem: 'Add item',
  noItems: 'No items here yet.',
  all: 'All',
  clear: 'Clear',
  selected: ' selected',
  moveTo: 'Move to…',
  moving: 'Moving…',
  unfile: 'None (unfile)',
  // What a move out of every member and folder names as its target.
  noFolder: 'None',
  resizeSidebar: 'Resize sidebar',
  resizeList: 'Resize item list',
  dragToResize: 'Drag to resize',
  saved: 'Saved',
  archived: 'Archived — moved to Archive',
  restored: 'Restored to your vault',
  deleted: 'Deleted',
  memberAdded: 'Member added',
  folderAdded: 'Folder added',
  renamed: 'Renamed',
  removed: 'Removed',
  removedMoved: 'Removed — items moved to None',
  addMemberTitle: 'Add family member',
  memberName: 'Member name',
  memberPlaceholder: 'e.g. Dad',
  addFolderTitle: 'Add folder',
  folderName: 'Folder name',
  folderPlaceholder: 'e.g. Work',
  add: 'Add',
  renameTitle: 'Rename',
  newName: 'New name',
  // The label of a password the dashboard generates and copies.
  generated: 'Password',
};

export const PROFILE_MENU_ENTRIES = [
  'Switch account',
  'Settings',
  'Authenticator (2FA)',
  'Pair phone & devices',
  'Import',
  'Help & report a problem',
  'Check for updates',
  'Refer Quorvane for business',
  'About Quorvane',
] as const;
export const LOCK_APP = 'Lock app';

export const updateBanner = (version: string) => `A new version (${version}) of Quorvane Vault is available.`;

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const movedToast = (n: number, target: string) => `Moved ${plural(n, 'item')} to ${target}`;

export const copiedToast = (label: string, secret: boolean, cleared: boolean) =>
  secret && cleared ? `${label} copied — clipboard clears in 25s` : `${label} copied`;

// The titles under which the program lists an item it cannot read.
export const UNREADABLE_TITLES: readonly string[] = ['Could not read an item.', 'An item is corrupted.'];

export const unreadableQuestion = {
  title: 'Delete this item?',
  confirmLabel: 'Delete item',
  message:
    "This item could not be read, so it can't be opened. Deleting it removes it from this device; every other item stays.",
};

export function removeQuestion(isMember: boolean, name: string, n: number) {
  const word = isMember ? 'member' : 'folder';
  return {
    title: `Remove this ${word}?`,
    message: `"${name}" contains ${plural(n, 'item')}. The ${n === 1 ? 'item' : 'items'} won't be deleted — they move to None (passwords are kept).`,
  };
}

export const D = {
  emptyHeadingStart: 'Your ',
  emptyHeadingEnd: ' is ready',
  fullHeadingEnd: ' at a Glance',
  emptyText: 'It’s empty right now. Add your first login, or bring your passwords over from another manager.',
  addFirst: 'Add your first login',
  import: 'Import',
  fullText: 'Select an item on the left, or pick up where you left off.',
  logins: 'Logins',
  cards: 'Cards',
  identities: 'Identities',
  healthTitle: 'Password health',
  healthText: 'Check for weak, reused, and breached passwords — all on your device.',
  check: 'Check',
  dupTitle: 'Check for duplicate logins',
  dupText: 'Find accounts saved more than once, then keep, archive, or delete each — your call.',
  quickActions: 'Quick actions',
  newLogin: 'New login',
  newCard: 'New card',
  generate: 'Generate',
  recent: 'Recently updated',
};
