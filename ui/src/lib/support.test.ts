// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  TICKETS_KEY,
  loadTickets,
  looksLikeEmail,
  machineLabel,
  mailSubject,
  mailtoAddress,
  referralDescription,
  referralRequest,
  rememberTicket,
  shareText,
  statusPill,
  ticketRequest,
  type TicketRecord,
} from './support';

const UA = 'Mozilla/5.0 Chrome/102.0.5005.177';

describe('machineLabel', () => {
  it.each([
    ['Jane.Doe+vault@example.com', 'jane-doe-vault-pc'],
    ['BOB@example.com', 'bob-pc'],
    ['', 'vault-user-pc'],
    ['@example.com', 'vault-user-pc'],
    ['no-at-sign', 'no-at-sign-pc'],
    ['émile@example.com', '-mile-pc'],
    ['a@b@c', 'a-pc'],
  ])('%j gives %j', (email, label) => {
    expect(machineLabel(email)).toBe(label);
  });
});

describe('ticketRequest', () => {
  const input = {
    firstName: ' Jane ',
    lastName: ' Doe ',
    email: ' jane@example.com ',
    description: '  It crashed.  ',
  };

  it('sends its keys in the fixed order, trimmed, with the snapshot as logs', () => {
    const body = ticketRequest(input, 'the snapshot', UA);
    expect(JSON.stringify(body)).toBe(
      JSON.stringify({
        product: 'vault',
        customer: 'Jane Doe',
        firstName: 'Jane',
        lastName: 'Doe',
        email: 'jane@example.com',
        description: 'It crashed.',
        version: '0.3.7',
        priority: 'normal',
        os: UA,
        machine: 'jane-pc',
        logs: 'the snapshot',
        title: 'It crashed.',
      }),
    );
  });

  it.each([
    [{ firstName: 'Jane', lastName: '', email: 'j@x.io' }, 'Jane'],
    [{ firstName: '', lastName: ' Doe', email: 'j@x.io' }, 'Doe'],
    [{ firstName: ' ', lastName: '', email: ' j@x.io ' }, 'j@x.io'],
    [{ firstName: '', lastName: '', email: '' }, 'Vault user'],
  ])('the customer of %j is %j', (names, customer) => {
    expect(ticketRequest({ ...names, description: 'Broken again' }, null, UA).customer).toBe(customer);
  });

  it('says the logs were left out, and titles with the first 60 characters', () => {
    const long = `${'x'.repeat(59)}😀 and more`;
    const body = ticketRequest({ ...input, email: '', description: long }, null, UA);
    expect(body.logs).toBe('(logs not attached — user opted out)');
    expect(body.machine).toBe('vault-user-pc');
    expect(body.title).toBe(`${'x'.repeat(59)}😀`);
  });
});

describe('referrals', () => {
  it.each([
    [
      { businessName: ' Acme ', name: ' Ann ', email: ' ann@acme.io ' },
      [
        '[Business Referral] Quorvane Vault has been referred to a business (for tracking).',
        'Business: Acme',
        'Referred by: Ann <ann@acme.io>',
      ],
    ],
    [
      { businessName: '', name: '', email: '' },
      [
        '[Business Referral] Quorvane Vault has been referred to a business (for tracking).',
        'Business: (not specified)',
        'Referred by: a Quorvane Vault user',
      ],
    ],
    [
      { businessName: 'Acme', name: '', email: 'ann@acme.io', message: 'Call Bo' },
      [
        '[Business Referral] Quorvane Vault has been referred to a business (for tracking).',
        'Business: Acme',
        'Note from referrer: Call Bo',
        'Referred by: <ann@acme.io>',
      ],
    ],
  ])('the description of %j', (input, lines) => {
    expect(referralDescription(input)).toBe(lines.join('\n'));
  });

  it('sends its keys in the fixed order', () => {
    const input = { businessName: ' Acme ', name: '', email: ' ann@acme.io ' };
    expect(JSON.stringify(referralRequest(input, UA))).toBe(
      JSON.stringify({
        product: 'vault',
        kind: 'referral',
        customer: 'ann@acme.io',
        email: 'ann@acme.io',
        businessName: 'Acme',
        description: referralDescription(input),
        version: '0.3.7',
        priority: 'normal',
        os: UA,
        title: 'Business referral — Acme',
      }),
    );
  });

  it.each([
    [{ businessName: '', name: 'Ann', email: '' }, 'Ann', 'Business referral'],
    [{ businessName: '', name: '', email: '' }, 'Vault user', 'Business referral'],
  ])('without a business: %j', (input, customer, title) => {
    const body = referralRequest(input, UA);
    expect([body.customer, body.title, body.businessName]).toEqual([customer, title, '']);
  });

  it.each([
    ['ann@acme.io', true],
    ['  ann@acme.co.uk ', true],
    ['ann@acme', false],
    ['ann@@acme.io', false],
    ['an n@acme.io', false],
    ['@acme.io', false],
    ['ann@.io', false],
  ])('%j looks like an e-mail: %s', (email, ok) => {
    expect(looksLikeEmail(email)).toBe(ok);
  });

  it('speaks of "your team" and "our team" without a business name', () => {
    expect(shareText('  ')).toContain('a great fit for your team.');
    expect(shareText(' Acme ')).toContain('a great fit for Acme.');
    expect(shareText('')).toMatch(/\n\nTake a look: https:\/\/\S+\/my-vault$/);
    expect(mailSubject('')).toBe('Quorvane Vault for our team');
    expect(mailtoAddress('A&B')).toBe(
      `mailto:?subject=${encodeURIComponent('Quorvane Vault for A&B')}&body=${encodeURIComponent(shareText('A&B'))}`,
    );
  });
});

describe('statusPill', () => {
  it.each([
    ['open', 'Open', 'primary'],
    ['diagnosing', 'Support is working on it…', 'primary'],
    ['awaiting_approval', 'Fix pending review', 'warning'],
    ['resolved', 'Resolved', 'success'],
    ['needs_human', 'An agent is reviewing it', 'warning'],
    ['on_hold', 'on_hold', 'plain'],
  ])('%s reads %j in %s', (status, label, tone) => {
    expect(statusPill(status)).toEqual({ label, tone });
  });
});

function memoryStore(initial?: string, { refuseWrites = false } = {}) {
  const map = new Map<string, string>(initial === undefined ? [] : [[TICKETS_KEY, initial]]);
  return {
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (refuseWrites) throw new Error('QuotaExceededError');
      map.set(k, v);
    },
  };
}

const ticket = (n: number): TicketRecord => ({ id: `T-${n}`, title: `Ticket ${n}`, date: '2026-12-16' });

describe('the ticket history', () => {
  it.each([undefined, 'not json', '{"id":"x"}', 'null'])('reads %j as empty', (stored) => {
    expect(loadTickets(memoryStore(stored))).toEqual([]);
  });

  it('keeps the newest 50, newest first: the 51st drops the oldest', () => {
    const store = memoryStore();
    for (let n = 1; n <= 51; n++) rememberTicket(ticket(n), store);
    const list = loadTickets(store);
    expect(list).toHaveLength(50);
    expect(list[0]).toEqual(ticket(51));
    expect(list[49]).toEqual(ticket(2));
  });

  it('moves a ticket filed again to the top instead of adding it', () => {
    const store = memoryStore();
    for (const n of [1, 2, 3]) rememberTicket(ticket(n), store);
    rememberTicket({ ...ticket(1), title: 'Again' }, store);
    expect(loadTickets(store).map((t) => [t.id, t.title])).toEqual([
      ['T-1', 'Again'],
      ['T-3', 'Ticket 3'],
      ['T-2', 'Ticket 2'],
    ]);
  });

  it('ignores a store that refuses the write', () => {
    const store = memoryStore(JSON.stringify([ticket(1)]), { refuseWrites: true });
    expect(() => rememberTicket(ticket(2), store)).not.toThrow();
    expect(loadTickets(store)).toEqual([ticket(1)]);
  });
});
