import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import type { HttpResponse } from '../../api/platform';
import { TICKETS_KEY, type TicketRecord } from '../../lib/support';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { HelpReportDialog } from './HelpReportDialog';
import { ReferralDialog } from './ReferralDialog';

let fake: FakePlatform;
let toasts: string[];
let closed: number;
// What the stand-in service answers, by method and path.
let service: Record<string, (body: string | undefined) => [number, unknown]>;
const posted = () => fake.sent('http.fetch').filter((c) => c.method === 'POST');
const statusAsks = () => fake.sent('http.fetch').filter((c) => String(c.url).includes('/tickets/'));

beforeEach(() => {
  fake = installFakePlatform().answer('read_sync_log', '');
  toasts = [];
  closed = 0;
  service = {};
  fake.http = (url, method, body): HttpResponse => {
    const path = url.replace('https://support.test', '');
    const handler = service[`${method} ${path}`];
    const [status, answer] = handler ? handler(body) : [404, { error: 'no such thing' }];
    return { status, url, headers: {}, body: JSON.stringify(answer) };
  };
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  fake.remove();
  vi.useRealTimers();
});

const props = { onClose: () => void closed++, flash: (t: string) => void toasts.push(t) };
const typeInto = (label: string | RegExp, text: string) =>
  fireEvent.input(screen.getByLabelText(label), { target: { value: text } });
const submitButton = () => screen.getByRole('button', { name: /^Submit/ }) as HTMLButtonElement;

describe('HelpReportDialog', () => {
  it('shows the snapshot it will attach, and keeps "Submit report" off below 5 characters', async () => {
    fake.answer('read_sync_log', '2026-12-16 10:00:00 UTC  [APP]  started\n');
    render(<HelpReportDialog {...props} />);
    expect(screen.getByRole('dialog', { name: 'Report a problem' })).toBeTruthy();
    expect(screen.queryByText('Your tickets')).toBeNull();
    const logs = screen.getByLabelText('Attached diagnostic logs, read only') as HTMLTextAreaElement;
    await waitFor(() => expect(logs.value).toMatch(/^Quorvane Vault — diagnostic snapshot/));
    expect(logs.value).toMatch(/\[APP\] {2}started$/);
    expect(logs.readOnly).toBe(true);
    for (const label of ['First name', 'Last name', 'Email (so we can follow up)']) {
      expect(screen.getByLabelText(label).getAttribute('autocomplete')).toBe('off');
    }
    typeInto('Describe the problem', ' abcd ');
    expect(submitButton().disabled).toBe(true);
    typeInto('Describe the problem', 'abcde');
    expect(submitButton().disabled).toBe(false);
    fireEvent.click(screen.getByLabelText(/^Attach this machine's diagnostic logs/));
    expect(screen.queryByLabelText('Attached diagnostic logs, read only')).toBeNull();
  });

  it('files a report, remembers it and follows it until it is resolved', async () => {
    let asked = 0;
    service['POST /api/support/tickets'] = () => [201, { id: 'QV-42' }];
    service['GET /api/support/tickets/QV-42'] = () =>
      ++asked < 3
        ? [200, { status: 'diagnosing', aiSteps: ['Read the logs'] }]
        : [
            200,
            {
              status: 'resolved',
              aiSteps: ['Read the logs', 'Shipped a fix'],
              resolution: 'Fixed in 0.3.8.',
            },
          ];
    render(<HelpReportDialog {...props} />);
    typeInto('First name', ' Jane ');
    typeInto('Describe the problem', '  The vault screen goes blank after unlocking.  ');
    vi.useFakeTimers();
    fireEvent.click(submitButton());
    await vi.waitFor(() => expect(toasts).toEqual(['Report submitted — ticket QV-42']));
    const body = JSON.parse(posted()[0].body as string);
    expect([body.customer, body.description]).toEqual([
      'Jane',
      'The vault screen goes blank after unlocking.',
    ]);
    const today = new Date().toISOString().slice(0, 10);
    expect(JSON.parse(localStorage.getItem(TICKETS_KEY) ?? '')).toEqual([
      { id: 'QV-42', title: 'The vault screen goes blank after unlocking.', date: today },
    ]);

    await vi.waitFor(() => expect(screen.getByText('Support is working on it…')).toBeTruthy());
    expect(screen.getByText(`Submitted ${today}. You can close this`, { exact: false })).toBeTruthy();
    expect(screen.getByText('Read the logs')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'All tickets' })).toBeNull();
    await vi.advanceTimersByTimeAsync(1500);
    await vi.advanceTimersByTimeAsync(1500);
    await vi.waitFor(() => expect(screen.getByText('Resolved')).toBeTruthy());
    expect(screen.getByText('Resolved').className).toContain('pill-success');
    expect(screen.getByText('Fixed in 0.3.8.')).toBeTruthy();
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Read the logs',
      'Shipped a fix',
    ]);
    // Resolved: no more asking.
    await vi.advanceTimersByTimeAsync(6000);
    expect(asked).toBe(3);
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(closed).toBe(1);
  });

  it('a refused report keeps the form, adds nothing to the history, and shows why', async () => {
    service['POST /api/support/tickets'] = () => [429, { error: 'Too many reports today.' }];
    render(<HelpReportDialog {...props} />);
    typeInto('Describe the problem', 'It crashed twice.');
    fireEvent.click(submitButton());
    await screen.findByText('Too many reports today.');
    expect(screen.getByRole('alert').textContent).toBe('Too many reports today.');
    expect((screen.getByLabelText('Describe the problem') as HTMLTextAreaElement).value).toBe(
      'It crashed twice.',
    );
    expect(localStorage.getItem(TICKETS_KEY)).toBeNull();
    expect(submitButton().textContent).toBe('Submit report');
  });

  it('lists the history with each stored status, and follows a ticket chosen there until "All tickets"', async () => {
    const history: TicketRecord[] = [
      { id: 'QV-2', title: 'Sync stopped', date: '2026-12-15' },
      { id: 'QV-1', title: 'Blank screen', date: '2026-12-01' },
    ];
    localStorage.setItem(TICKETS_KEY, JSON.stringify(history));
    service['GET /api/support/tickets/QV-1'] = () => [200, { status: 'awaiting_approval' }];
    service['GET /api/support/tickets/QV-2'] = () => [200, { status: 'needs_human' }];
    render(<HelpReportDialog {...props} />);
    const list = within(screen.getByRole('region', { name: 'Your tickets' }));
    await list.findByText('An agent is reviewing it');
    await list.findByText('Fix pending review');
    expect(list.getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Sync stoppedQV-2 · 2026-12-15An agent is reviewing it',
      'Blank screenQV-1 · 2026-12-01Fix pending review',
    ]);
    expect(screen.getByText('File a new report')).toBeTruthy();
    expect(statusAsks()).toHaveLength(2);

    fireEvent.click(list.getByText('Blank screen'));
    expect(screen.getByText('Blank screen')).toBeTruthy();
    expect(screen.getByText('Fix pending review')).toBeTruthy();
    expect(screen.getByText('Submitted 2026-12-01. ', { exact: false })).toBeTruthy();
    await waitFor(() => expect(statusAsks()).toHaveLength(3));
    fireEvent.click(screen.getByRole('button', { name: 'All tickets' }));
    expect(screen.getByRole('region', { name: 'Your tickets' })).toBeTruthy();
    fireEvent.click(screen.getByText('Sync stopped'));
    fireEvent.click(screen.getByRole('button', { name: 'Back to tickets' }));
    expect(screen.getByLabelText('Describe the problem')).toBeTruthy();
  });

  it('a ticket whose status cannot be read shows "Open"; Escape closes the screen', async () => {
    localStorage.setItem(TICKETS_KEY, JSON.stringify([{ id: 'QV-9', title: 'Old', date: '2026-01-02' }]));
    render(<HelpReportDialog {...props} />);
    await waitFor(() => expect(statusAsks()).toHaveLength(1));
    expect(screen.getByText('Open').className).toContain('pill-primary');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(closed).toBe(1);
  });
});

describe('ReferralDialog', () => {
  it('copies the share text and opens it as a new e-mail, with nothing filled in', async () => {
    render(<ReferralDialog {...props} />);
    const info = screen.getByLabelText('Referral info to share with the business') as HTMLTextAreaElement;
    expect(info.value).toMatch(/^I've been using Quorvane Vault, .* a great fit for your team\./);
    fireEvent.click(screen.getByRole('button', { name: 'Copy info' }));
    await waitFor(() =>
      expect(toasts).toEqual(['Referral info copied — paste it into your email or message']),
    );
    expect(fake.clipboard).toBe(info.value);

    typeInto('Business name', ' Acme ');
    expect(info.value).toContain('a great fit for Acme.');
    fireEvent.click(screen.getByRole('button', { name: 'Open in email' }));
    await waitFor(() => expect(fake.opened).toHaveLength(1));
    expect(fake.opened[0]).toBe(
      `mailto:?subject=${encodeURIComponent('Quorvane Vault for Acme')}&body=${encodeURIComponent(info.value)}`,
    );
  });

  it.each([
    ['the clipboard', 'Copy info', "Couldn't copy automatically — select the text below and copy it."],
    ['the mail program', 'Open in email', "Couldn't open your email app — use Copy instead."],
  ])('says so when %s is not available', async (_what, button, error) => {
    fake.clipboardRefused = true;
    fake.openUrl = () => Promise.reject('The opener failed.');
    render(<ReferralDialog {...props} />);
    fireEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(error));
    expect(toasts).toEqual([]);
  });

  it('refuses an e-mail without a dot after the "@" before any request', () => {
    render(<ReferralDialog {...props} />);
    typeInto('Your email', 'ann@acme');
    fireEvent.click(submitButton());
    expect(screen.getByRole('alert').textContent).toBe("That doesn't look like a valid email for you.");
    expect(posted()).toEqual([]);
  });

  it('logs a referral by name alone and shows its reference', async () => {
    service['POST /api/support/tickets'] = () => [201, { id: 'REF-7' }];
    render(<ReferralDialog {...props} />);
    typeInto('Business name', 'Acme');
    typeInto('Your name', ' Ann ');
    fireEvent.click(submitButton());
    await screen.findByText('REF-7');
    const body = JSON.parse(posted()[0].body as string);
    expect([body.customer, body.email, body.title]).toEqual(['Ann', '', 'Business referral — Acme']);
    expect(toasts).toEqual(['Thanks — your referral is logged with Quorvane']);
    expect(screen.getByText('REF-7').parentElement?.textContent).toBe(' Referral logged — reference REF-7.');
    expect(screen.getByText(/^Thanks for spreading the word/).textContent).toBe(
      'Thanks for spreading the word about Acme. Our team will follow up.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(closed).toBe(1);
  });

  it('a refusal keeps the form to be sent again', async () => {
    service['POST /api/support/tickets'] = () => [500, {}];
    render(<ReferralDialog {...props} />);
    typeInto('Your email', 'ann@acme.io');
    fireEvent.click(submitButton());
    await screen.findByText('Could not send your referral. Please try again.');
    expect((screen.getByLabelText('Your email') as HTMLInputElement).value).toBe('ann@acme.io');
    expect(submitButton().disabled).toBe(false);
  });
});
