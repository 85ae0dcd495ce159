// The fixed texts of the password health and duplicate logins screens,
// exactly as the product words them.

export const H = {
  title: 'Password health',
  onDevice: 'Checked entirely on this device — no password ever leaves it.',
  analyzing: 'Analyzing…',
  strong: 'Strong',
  weak: 'Weak',
  reused: 'Reused',
  nothingYet: 'No passwords to check yet.',
  allGood: 'Every password is strong and unique.',
  untitled: 'Untitled',
  weakBadge: ' Weak',
  reusedBadge: ' Reused',
  failed: "Couldn't check your passwords.",
  tryAgain: 'Try again',
};

export const noun = (n: number) => (n === 1 ? 'login' : 'logins');

export const DL = {
  title: 'Duplicate logins',
  checking: 'Checking your vault…',
  none: ' No duplicate logins found — every account is stored once.',
  failed: "Couldn't check for duplicate logins.",
  tryAgain: 'Try again',
  selectAll: 'Select all',
  keepNewest: 'Keep newest — select the rest',
  keepNewestTip: 'Select every copy except the newest in each site',
  logins: (n: number) => `${n} logins`,
  differ: ' passwords differ',
  differTip: "These copies don't all have the same password",
  select: (name: string) => `Select ${name}`,
  login: 'Login',
  loginLower: 'login',
  newest: 'newest',
  noUsername: '(no username)',
  viewDetails: 'View details',
  hideDetails: 'Hide details',
  openInEditor: 'Open in editor',
  website: 'Website',
  username: 'Username',
  password: 'Password',
  notes: 'Notes',
  updated: 'Updated',
  dash: '—',
  pending: '…',
  copyUsername: 'Copy username',
  copyPassword: 'Copy password',
  reveal: 'Reveal',
  hide: 'Hide',
  revealPassword: 'Reveal password',
  archiveThis: ' Archive this',
  deleteThis: ' Delete this',
  edit: ' Edit',
  tick: 'Tick the copies to remove',
  selected: (s: number, n: number) => `${s} of ${n} selected`,
  archive: ' Archive',
  delete: ' Delete',
  cancel: 'Cancel',
  close: 'Close',
  archivedOne: 'Archived — moved to Archive',
};

export const introText = (g: number, n: number) => ({
  start: `${g} site${g === 1 ? '' : 's'} with more than one login (${n} entries). Expand any entry to view its details, tick the copies you don't want, then `,
  archive: 'Archive',
  or: ' or',
  del: ' Delete',
  middle: '. Nothing is removed unless you choose; logins on ',
  different: 'different',
  end: ' sites are never grouped.',
});

export const groupedHint = (count: number) => ({
  start: `Grouped with the other login${count > 2 ? 's' : ''} here because it's the same site (`,
  end: ').',
});

export const archivedToast = (n: number) => `Archived ${n} ${noun(n)}`;
export const deletedToast = (n: number) => `Deleted ${n} ${noun(n)}`;

/** The line of a bulk action that stopped on a failure: how far it got, and
 *  why it stopped. */
export const stoppedLine = (verb: 'Archived' | 'Deleted', done: number, total: number, why: string) =>
  `${verb} ${done} of ${total} ${noun(total)}, then stopped: ${why}`;

export const copied = (label: string, cleared: boolean) =>
  cleared && label === 'Password' ? `${label} copied — clipboard clears in 25s` : `${label} copied`;
