// The fixed texts of the phone sync screen, exactly as the product words
// them.

export const P = {
  title: 'Phone sync & devices',
  label: 'Phone sync & security',
  pairHeading: 'Pair a phone',
  pairStart: 'Install Quorvane Vault on your phone, tap ',
  pairBold: 'Scan desktop QR',
  pairEnd:
    ', and scan this. Your phone and PC must be on the same Wi\u2011Fi. Only encrypted data crosses — your master password never leaves the phone.',
  defaultName: 'My phone',
  namePlaceholder: 'Name this phone (e.g. My Galaxy)',
  nameLabel: 'Phone name',
  showQr: 'Show QR',
  busy: '…',
  qrAlt: 'Pairing QR code',
  copyCode: 'Copy pairing code',
  copyCodeTip: 'Copy code',
  newCode: 'New code',
  pairedHeading: 'Paired phones',
  removeTip: 'Remove (stop future sync)',
  remove: (name: string) => `Remove ${name}`,
  wipeTip: "Remote-wipe this phone's copy",
  wipe: (name: string) => `Wipe ${name}`,
  kitHeading: 'Emergency Kit',
  kitIntro:
    'Your recovery code can reset your master password. If someone may have seen your old kit, regenerate it — the old code stops working right away.',
  regenerate: 'Regenerate Emergency Kit',
  kitDone:
    "New Emergency Kit created. Save it now — it won't be shown again, and the old one no longer works.",
  copyKit: 'Copy Emergency Kit',
  copyKitTip: 'Copy',
  pairFailed: 'Could not start pairing.',
  regenerateFailed: 'Could not regenerate the Emergency Kit.',
  removeFailed: 'Could not remove the device.',
  wipeFailed: 'Could not schedule the wipe.',
  removed: 'Device removed.',
  wipeScheduled: "Wipe scheduled — it clears on the phone's next sync.",
  regenerateQuestion:
    'Regenerate your Emergency Kit? Your OLD recovery code will stop working immediately. Make sure you save the new one.',
};

export const removeQuestion = (name: string) =>
  `Remove "${name}"? Its future sync will stop. (This does not erase what's already on that phone — use Wipe for that.)`;

export const wipeQuestion = (name: string) =>
  `Remote-wipe "${name}"? The next time it connects, its cached vault is cleared. If it never reconnects, it can't be wiped — change important passwords too.`;

// The pairing code carries the phone's token and the kit resets the master
// password: both leave the clipboard like a copied password does, and the
// toast says so when the clear can be made.
const clears = ' Clipboard clears in 25s.';
export const codeCopied = (cleared: boolean) => `Pairing code copied.${cleared ? clears : ''}`;
export const kitCopied = (cleared: boolean) =>
  `Emergency Kit copied — store it safely.${cleared ? clears : ''}`;
