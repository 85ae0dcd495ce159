// The fixed texts of the import and export screens, exactly as the product
// words them.

export const X = {
  title: 'Import & export',
  label: 'Import and export',
  backup: 'Backup',
  encryptedBackup: 'Encrypted backup',
  encryptedBackupLine: 'A copy of your vault, still fully encrypted. Safe to store anywhere.',
  importSection: 'Import from another manager',
  importFile: 'Import a file',
  importFileLine:
    'Chrome, Edge, LastPass, 1Password, Bitwarden, Dashlane, KeePass, NordPass, RoboForm — CSV or Bitwarden JSON. Logins, cards, and identities.',
  importHint:
    'From a browser: export your saved passwords to CSV (Chrome/Edge → Settings → Passwords → ⋯ → Export), then import it here.',
  exportSection: 'Export for migration',
  plaintextWarning:
    "Plaintext exports are unencrypted — anyone who opens the file can read every password. Delete it once you've imported it elsewhere.",
  plaintextCsv: 'Plaintext CSV',
  plaintextCsvLine: 'Bitwarden-compatible columns; imports into most managers.',
  plaintextJson: 'Plaintext JSON',
  plaintextJsonLine: 'Full fidelity; re-imports into Quorvane.',
  backupSaved: 'Encrypted backup saved',
  noItems: 'No items found in that file.',
  operationFailed: 'Operation failed',
  importedTitle: 'Imported',
  importAnother: 'Import another',
  done: 'Done',
  backupDefault: 'quorvane-backup.quorvane-vault',
  backupFilter: 'Quorvane Vault',
  openFilter: 'Vault export',
};

export const exported = (fmt: 'csv' | 'json') => `Plaintext ${fmt.toUpperCase()} exported`;

export const importedMessage = (n: number) =>
  `✓ ${n} ${n === 1 ? 'record is' : 'records are'} now in your vault.\n\nImport another file?`;

export const R = {
  label: 'Review import',
  title: (n: number) => `Review import — ${n} detected`,
  intro:
    "Assign accounts to a family member or folder, then import. Use the filters + “Assign shown” to sort hundreds at once. Uncheck anything you don't want.",
  search: 'Search…',
  searchLabel: 'Search the import',
  kindLabel: 'Kind',
  all: (n: number) => `All (${n})`,
  checkShown: 'Check shown',
  uncheckShown: 'Uncheck shown',
  assignShownTo: 'Assign shown to',
  assignShown: (n: number) => `Assign shown (${n})`,
  include: (title: string) => `Include ${title}`,
  assign: (title: string) => `Assign ${title}`,
  untitled: '(untitled)',
  noMatch: 'No items match the filter.',
  noteStart: 'Nothing is saved until you click ',
  noteImport: 'Import',
  noteMiddle: '. ',
  noteCancel: 'Cancel',
  noteEnd: ' discards everything — nothing is stored.',
  selected: (k: number, n: number) => `${k} of ${n} selected`,
  defaultTarget: ' · default target: ',
  none: 'None',
  members: 'Members',
  cancel: 'Cancel',
  importing: 'Importing…',
  importN: (k: number) => `Import ${k}`,
  selectOne: 'Select at least one item to import.',
  importFailed: 'Import failed.',
  discardTitle: 'Discard this import?',
  discardMessage: 'Your choices and assignments in this review will be lost. Nothing has been stored.',
  discard: 'Discard',
  keepReviewing: 'Keep reviewing',
};
