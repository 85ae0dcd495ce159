// The fixed texts of the authenticator set-up, exactly as the product words
// them.

export const AU = {
  title: 'Authenticator (2FA)',
  label: 'Authenticator (two-factor)',
  loading: 'Loading…',
  statusFailed: "Couldn't check whether the authenticator is on.",
  tryAgain: 'Try again',
  on: " Authenticator is on — you'll be asked for a code when unlocking.",
  turnOff: 'Turn off Authenticator',
  intro:
    "Scan this with your Authenticator app (Google Authenticator, Authy, 1Password…), then enter the 6-digit code to confirm. It's an extra check at unlock — a deterrent and recovery aid, not a replacement for your master password.",
  qrAlt: 'Authenticator QR code',
  manual: 'Or enter this key manually',
  codeLabel: '6-digit code',
  codePlaceholder: '000000',
  enable: 'Enable Authenticator',
  verifying: 'Verifying…',
  enableFailed: 'Could not enable.',
  disableFailed: 'Could not turn off the authenticator.',
  enabled: 'Authenticator enabled',
  turnedOff: 'Authenticator turned off',
};
