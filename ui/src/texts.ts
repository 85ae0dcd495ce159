// The page's fixed texts, exactly as the product words them. User text never
// goes in here: names, titles and answers are shown as they come.

export const PRODUCT = 'Quorvane Vault';
// The maker's web site, for every link and text of the page that names it.
export const MAKER_SITE = 'https://quorvane.com';
/** The product's own page on the maker's site. */
export const PRODUCT_PAGE = `${MAKER_SITE}/my-vault`;
// The front end's own version, the "version" of package.json, put in by the
// build (vite.config.ts).
declare const __UI_VERSION__: string;
export const UI_VERSION = __UI_VERSION__;
// The maker's name, where the page names who makes the product.
export const MAKER = 'Quorvane';

export const common = {
  ok: 'OK',
  cancel: 'Cancel',
  close: 'Close',
  logoWord: 'Vault',
  showPassword: 'Show password',
  hidePassword: 'Hide password',
  actionFailed: 'Something went wrong. Please try again.',
  family: 'Family',
  folders: 'Folders',
};

const logins = (n: number) => (n === 1 ? 'login' : 'logins');

/** The question before logins are deleted for good: the duplicate logins
 *  ask it for their choice, the item editor for its one item. */
export const deleteLogins = {
  confirm: 'Delete',
  question: (n: number) => ({
    title: `Delete ${n} ${logins(n)}?`,
    message: `${n === 1 ? 'This login' : `These ${n} logins`} will be permanently deleted from this device. This can't be undone (only restored from a backup). Prefer Archive if you're unsure.`,
  }),
};

export const ROLE_LABELS: Record<string, string> = {
  primary: 'Primary',
  spouse: 'Spouse',
  son: 'Son',
  daughter: 'Daughter',
  member: 'Member',
};

/** The roles a new family member can take, in the order offered. */
export const ADDABLE_ROLES = ['spouse', 'son', 'daughter', 'member'] as const;

export const roleLabel = (role: string) => ROLE_LABELS[role] ?? role;

export const picker = {
  slogan: "Who's using the vault?",
  tapToUnlock: 'Tap to unlock',
  tapToSetUp: 'Tap to set up',
  remove: (name: string) => `Remove ${name}`,
  removeQuestion: (name: string) =>
    `Remove ${name}? This permanently deletes their vault and its contents. This cannot be undone.`,
  addMember: 'Add family member',
  namePlaceholder: 'Name (e.g. Alex)',
  nameLabel: 'Name',
  roleLabel: 'Role',
  add: 'Add',
  adding: 'Adding…',
  enterName: 'Enter a name.',
  couldNotAdd: 'Could not add profile.',
  couldNotRemove: 'Could not remove that profile.',
  couldNotLoad: "Couldn't load profiles.",
};

export const unlock = {
  slogan: 'No one can open it but you.',
  adoptedHint: "Your phone's vault was synced here — unlock with your phone's master password.",
  foot: 'Stored locally · zero-knowledge encrypted',
  switchProfile: 'Switch',
  checking: 'Checking for a vault…',
  codeIntro: 'Enter your Authenticator code to continue.',
  codeLabel: 'Authenticator code',
  codePlaceholder: '000000',
  verify: 'Verify',
  verifying: 'Checking…',
  lostAuthenticator: 'Lost your authenticator? Use your recovery key',
  recoverIntro: 'Enter your recovery key and choose a new master password.',
  recoveryKey: 'Recovery key',
  newPassword: 'New master password',
  confirmNewPassword: 'Confirm new password',
  resetAndUnlock: 'Reset password & unlock',
  working: 'Working…',
  backToUnlock: 'Back to unlock',
  startOver: 'Lost your recovery key too? Start over (erases vault)',
  createIntro: "Set a master password. It's the only key — it never leaves this device.",
  unlockIntro: 'Enter your master password to unlock.',
  masterPassword: 'Master password',
  confirmPassword: 'Confirm password',
  createVault: 'Create vault',
  unlockButton: 'Unlock',
  forgot: 'Forgot your master password? Use recovery key',
  tooShort: 'Use at least 8 characters.',
  mismatch: "Passwords don't match.",
  enterRecoveryKey: 'Enter your recovery key.',
  wrongCode: 'Incorrect code. Check your Authenticator.',
  couldNotVerify: 'Could not verify the code.',
  somethingWrong: 'Something went wrong.',
  startOverQuestion:
    "Start over?\n\nThis permanently ERASES the vault on this device. Only do this if you've lost both your master password and your recovery key. This cannot be undone.",
  couldNotReset: 'Could not reset the vault.',
};

export const kit = {
  title: 'Save your recovery key',
  before: 'This is the',
  only: 'only',
  after:
    "way back into your vault if you forget your master password. We can't recover it for you — store it somewhere safe and offline.",
  keyLabel: 'Recovery key',
  copy: 'Copy recovery key',
  copied: 'Copied',
  clears: 'Copied — clipboard clears in 25s',
  continue: "I've saved it — continue",
  lockedNote: 'The vault was locked while this was open. Continue to unlock it again.',
};

export const disclosure = {
  label: 'How Quorvane keeps your vault private',
  title: 'Please read this once',
  introStart: 'Quorvane Vault is ',
  zeroKnowledge: 'zero\u2011knowledge',
  introMiddle: ' — your master password and the contents of your vault are known ',
  onlyToYou: 'only to you',
  introEnd: '. That gives you strong privacy, with a few things you need to know:',
  recoverTitle: "We can't recover your data.",
  recoverStart: ' If you forget your master password ',
  recoverAnd: 'and',
  recoverEnd: ' lose your Emergency Kit, no one — including Quorvane — can open your vault. Keep both safe.',
  sharedTitle: "Shared access can't be undone.",
  sharedStart:
    ' If you share your master password, your Emergency Kit, or an unlocked device, that person can see your saved logins. No password manager can ',
  unshare: '"un\u2011share"',
  sharedEnd: ' what someone has already seen — for anything sensitive, change the actual password.',
  deviceTitle: "Your device's security matters.",
  deviceText:
    " Keep your devices locked and up to date. Quorvane can't protect a vault left open on an unlocked device.",
  terms: 'Your use of Quorvane Vault is governed by our Terms of Service and Privacy Policy.',
  ack: 'I understand',
};

export const frame = {
  unlocked: 'Unlocked',
  profileMenu: 'Profile menu',
  lockApp: 'Lock app',
  switchAccount: 'Switch account',
  version: `${PRODUCT} v${UI_VERSION}`,
  heroBefore: 'Your ',
  heroAfter: ' is unlocked',
};
