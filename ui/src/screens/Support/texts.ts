// The fixed texts of the help and referral screens, exactly as the product
// words them.

export const HR = {
  title: 'Report a problem',
  collecting: '(collecting…)',
  yourTickets: 'Your tickets',
  fileNew: 'File a new report',
  intro: " Tell us what went wrong. We'll attach this machine's recent logs (only) and track the fix here.",
  firstName: 'First name',
  lastName: 'Last name',
  email: 'Email (so we can follow up)',
  emailPlaceholder: 'you@example.com',
  describe: 'Describe the problem',
  describePlaceholder: 'What happened? What did you expect?',
  attach: "Attach this machine's diagnostic logs (no vault contents, no passwords)",
  attachedLabel: 'Attached logs (read-only)',
  attachedAria: 'Attached diagnostic logs, read only',
  submit: 'Submit report',
  submitting: 'Submitting…',
  tooShort: 'Please describe the problem (a sentence is enough).',
  failed: 'Could not submit your report.',
  defaultTitle: 'Support ticket',
  submitted: (id: string) => `Report submitted — ticket ${id}`,
  allTickets: ' All tickets',
  submittedOn: (date: string) => `Submitted ${date}. `,
  keepWorking: "You can close this — we'll keep working on it. Reopen Help to check progress.",
  backToTickets: 'Back to tickets',
  done: 'Done',
  separator: ' · ',
};

/** Shorter than this, a description cannot be sent. */
export const MIN_DESCRIPTION = 5;

/** How often a tracked ticket is asked for. */
export const POLL_MS = 1_500;

export const RF = {
  title: 'Refer Quorvane for Business',
  intro:
    ' Send this to a business however you like. When you submit, we log the referral so our team can follow up.',
  infoLabel: 'Info to send to your business',
  infoAria: 'Referral info to share with the business',
  copy: ' Copy info',
  openEmail: ' Open in email',
  copied: 'Referral info copied — paste it into your email or message',
  copyFailed: "Couldn't copy automatically — select the text below and copy it.",
  mailFailed: "Couldn't open your email app — use Copy instead.",
  records: 'For our records (optional)',
  business: 'Business name',
  businessPlaceholder: 'Acme Inc.',
  yourName: 'Your name',
  yourEmail: 'Your email',
  emailPlaceholder: 'you@example.com',
  submit: 'Submit referral',
  submitting: 'Submitting…',
  badEmail: "That doesn't look like a valid email for you.",
  failed: 'Could not log your referral.',
  logged: 'Thanks — your referral is logged with Quorvane',
  loggedLine: ' Referral logged — reference ',
  thanks: 'Thanks for spreading the word',
  about: (business: string) => ` about ${business}`,
  followUp: '. Our team will follow up.',
  done: 'Done',
};
