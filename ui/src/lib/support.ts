// What the page sends to the maker's support service and keeps of it: the
// request bodies (their keys go out in this order), the local ticket
// history and the texts a referral is made of.
import { PRODUCT, PRODUCT_PAGE, UI_VERSION } from '../texts';

export const SUPPORT_PRODUCT = 'vault';
export const TICKETS_KEY = 'quorvane-vault-tickets';
export const TICKET_HISTORY_LIMIT = 50;
export const TITLE_LENGTH = 60;

export const S = {
  anonymous: 'Vault user',
  logsOptedOut: '(logs not attached — user opted out)',
  ticketFailed: 'Could not submit your report. Please try again.',
  referralFailed: 'Could not send your referral. Please try again.',
  referralHeader: `[Business Referral] ${PRODUCT} has been referred to a business (for tracking).`,
  noBusiness: '(not specified)',
  anonymousReferrer: `a ${PRODUCT} user`,
  referralTitle: 'Business referral',
};

export type PillTone = 'primary' | 'warning' | 'success' | 'plain';

export const ticketStatusLabels: Record<string, { label: string; tone: PillTone }> = {
  open: { label: 'Open', tone: 'primary' },
  diagnosing: { label: 'Support is working on it…', tone: 'primary' },
  awaiting_approval: { label: 'Fix pending review', tone: 'warning' },
  resolved: { label: 'Resolved', tone: 'success' },
  needs_human: { label: 'An agent is reviewing it', tone: 'warning' },
};

/** A status the service may add later is shown as it comes. */
export const statusPill = (status: string) => ticketStatusLabels[status] ?? { label: status, tone: 'plain' };

export function machineLabel(email: string): string {
  const local = (email || 'vault-user').split('@')[0];
  const name = local.replace(/[^A-Za-z0-9]/g, '-').toLowerCase();
  return `${name || 'vault-user'}-pc`;
}

/** The first `n` characters, never half of one written with two code units. */
export const firstChars = (text: string, n: number) => Array.from(text).slice(0, n).join('');

export interface TicketInput {
  firstName: string;
  lastName: string;
  email: string;
  description: string;
}

/** The body of a new ticket; `logs` is the snapshot, or null when the user
 *  chose not to attach one. */
export function ticketRequest(input: TicketInput, logs: string | null, userAgent: string) {
  const firstName = input.firstName.trim();
  const lastName = input.lastName.trim();
  const email = input.email.trim();
  const description = input.description.trim();
  const name = `${firstName} ${lastName}`.trim();
  return {
    product: SUPPORT_PRODUCT,
    customer: firstName || lastName ? name : email || S.anonymous,
    firstName,
    lastName,
    email,
    description,
    version: UI_VERSION,
    priority: 'normal',
    os: userAgent,
    machine: machineLabel(email),
    logs: logs ?? S.logsOptedOut,
    title: firstChars(description, TITLE_LENGTH),
  };
}

export interface ReferralInput {
  businessName: string;
  name: string;
  email: string;
  message?: string;
}

export function referralDescription(input: ReferralInput): string {
  const business = input.businessName.trim();
  const name = input.name.trim();
  const email = input.email.trim();
  const message = (input.message ?? '').trim();
  const who = `${name}${email ? ` <${email}>` : ''}`.trim();
  return [
    S.referralHeader,
    `Business: ${business || S.noBusiness}`,
    message ? `Note from referrer: ${message}` : '',
    `Referred by: ${who || S.anonymousReferrer}`,
  ]
    .filter((line) => line !== '')
    .join('\n');
}

export function referralRequest(input: ReferralInput, userAgent: string) {
  const business = input.businessName.trim();
  const name = input.name.trim();
  const email = input.email.trim();
  return {
    product: SUPPORT_PRODUCT,
    kind: 'referral',
    customer: name || email || S.anonymous,
    email,
    businessName: business,
    description: referralDescription(input),
    version: UI_VERSION,
    priority: 'normal',
    os: userAgent,
    title: business ? `${S.referralTitle} — ${business}` : S.referralTitle,
  };
}

/** One or more characters that are neither "@" nor blank, "@", the same,
 *  a dot, the same: the whole (trimmed) text. */
export const looksLikeEmail = (email: string) => /^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email.trim());

export interface TicketRecord {
  id: string;
  title: string;
  /** The UTC day of filing, "YYYY-MM-DD". */
  date: string;
}

type Store = Pick<Storage, 'getItem' | 'setItem'>;

const pageStorage = (): Store | null => (typeof localStorage === 'undefined' ? null : localStorage);

/** Newest first; empty when nothing is kept or what is kept does not read. */
export function loadTickets(store: Store | null = pageStorage()): TicketRecord[] {
  try {
    const list: unknown = JSON.parse(store?.getItem(TICKETS_KEY) ?? '[]');
    return Array.isArray(list) ? (list as TicketRecord[]) : [];
  } catch {
    return [];
  }
}

/** Puts the ticket first, in place of an older entry with its id. A store
 *  that refuses the write leaves the history as it was. */
export function rememberTicket(ticket: TicketRecord, store: Store | null = pageStorage()): void {
  const list = [ticket, ...loadTickets(store).filter((t) => t.id !== ticket.id)].slice(
    0,
    TICKET_HISTORY_LIMIT,
  );
  try {
    store?.setItem(TICKETS_KEY, JSON.stringify(list));
  } catch {
    // a full or unavailable storage: the ticket is still tracked this time
  }
}

export const utcDay = (now: Date) => now.toISOString().slice(0, 10);

/** The recommendation a user sends to a business. */
export function shareText(businessName: string): string {
  const to = businessName.trim() || 'your team';
  return (
    `I've been using ${PRODUCT}, a zero-knowledge password manager, and thought it'd be a great fit for ${to}. ` +
    `Logins and master passwords stay encrypted on each device and are never sent to Quorvane. ` +
    `For business it adds shared spaces, seat management, and admin controls.\n\n` +
    `Take a look: ${PRODUCT_PAGE}`
  );
}

export const mailSubject = (businessName: string) => `${PRODUCT} for ${businessName.trim() || 'our team'}`;

export const mailtoAddress = (businessName: string) =>
  `mailto:?subject=${encodeURIComponent(mailSubject(businessName))}&body=${encodeURIComponent(shareText(businessName))}`;
