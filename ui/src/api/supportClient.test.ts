import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { policyOrigin, type HttpResponse } from './platform';
import { supportClient } from './supportClient';

let fake: FakePlatform;
beforeEach(() => {
  fake = installFakePlatform();
});
afterEach(() => fake.remove());

const reply =
  (status: number, body: string) =>
  (url: string): HttpResponse => ({ status, url, headers: {}, body });
const fetched = () => fake.sent('http.fetch');

const report = { firstName: 'Jane', lastName: '', email: 'jane@example.com', description: 'It crashed.' };

describe('fetchConfig', () => {
  it.each([
    ['{"flags":{"referrals":true}}', { referrals: true }],
    ['{"other":1}', {}],
    ['{"flags":"yes"}', {}],
    ['<html>', {}],
  ])('%s gives %j', async (body, flags) => {
    fake.http = reply(200, body);
    expect(await supportClient.fetchConfig()).toEqual(flags);
    expect(fetched()).toEqual([{ url: 'https://support.test/api/config/vault', method: 'GET' }]);
  });

  it('gives no flags when the request fails', async () => {
    fake.http = () => Promise.reject('The URL is not allowed: x');
    expect(await supportClient.fetchConfig()).toEqual({});
  });
});

describe('fileTicket and fileReferral', () => {
  it('posts JSON with a fresh snapshot when logs are attached', async () => {
    fake.answer('read_sync_log', '2026-12-16 10:00:00 UTC  [PAIR]  paired');
    fake.http = reply(201, '{"id":"QV-7","status":"open"}');
    expect(await supportClient.fileTicket({ ...report, attachLogs: true })).toEqual({
      id: 'QV-7',
      status: 'open',
    });
    const [call] = fetched();
    expect([call.url, call.method, call.headers]).toEqual([
      'https://support.test/api/support/tickets',
      'POST',
      { 'Content-Type': 'application/json' },
    ]);
    const body = JSON.parse(call.body as string);
    expect(body.logs).toMatch(/^Quorvane Vault — diagnostic snapshot \(this machine only\)\n/);
    expect(body.logs).toMatch(/——— sync & pairing activity \(this machine\) ———\n.*\[PAIR\] {2}paired$/);
  });

  it('does not read the sync log when the logs are left out', async () => {
    fake.http = reply(200, '{"id":"QV-8"}');
    await supportClient.fileTicket({ ...report, attachLogs: false });
    expect(fake.commands()).toEqual([]);
    expect(JSON.parse(fetched()[0].body as string).logs).toBe('(logs not attached — user opted out)');
  });

  it.each([
    [400, '{"error":"Description too short."}', 'Description too short.'],
    [500, 'Internal Server Error', 'Could not submit your report. Please try again.'],
    [200, '{"ok":true}', 'Could not submit your report. Please try again.'],
    [200, '{"error":"Rate limited."}', 'Rate limited.'],
  ])('a ticket answered %i %s fails with %j', async (status, body, message) => {
    fake.http = reply(status, body);
    await expect(supportClient.fileTicket({ ...report, attachLogs: false })).rejects.toThrow(message);
  });

  it('a referral refused without a reason fails with its own sentence', async () => {
    fake.http = reply(502, '');
    await expect(supportClient.fileReferral({ businessName: 'Acme', name: '', email: '' })).rejects.toThrow(
      'Could not send your referral. Please try again.',
    );
    expect(JSON.parse(fetched()[0].body as string).kind).toBe('referral');
  });

  it('passes on the refusal of the program unchanged', async () => {
    fake.http = () => Promise.reject('The URL is not allowed: https://elsewhere/');
    await expect(supportClient.fileTicket({ ...report, attachLogs: false })).rejects.toBe(
      'The URL is not allowed: https://elsewhere/',
    );
  });
});

describe('ticketStatus', () => {
  it('asks for the percent-encoded id and takes the answer whatever its status', async () => {
    fake.http = reply(404, '{"error":"unknown ticket"}');
    expect(await supportClient.ticketStatus('QV 1/2?')).toEqual({ error: 'unknown ticket' });
    expect(fetched()[0].url).toBe('https://support.test/api/support/tickets/QV%201%2F2%3F');
  });

  it('fails when the answer is not JSON', async () => {
    fake.http = reply(200, 'busy');
    await expect(supportClient.ticketStatus('QV-1')).rejects.toBeTruthy();
  });
});

describe('the support origin of the program', () => {
  afterEach(() => document.head.querySelectorAll('meta').forEach((m) => m.remove()));

  it.each([
    [
      "default-src 'self'; connect-src 'self' ipc: asset: https://support.quorvane.invalid; object-src 'none'",
      'https://support.quorvane.invalid',
    ],
    ["connect-src 'self' ipc: asset: https://127.0.0.1:8443", 'https://127.0.0.1:8443'],
    ["default-src 'self' https://elsewhere.invalid; connect-src 'self'", ''],
    [null, ''],
  ])('from the policy %j', (policy, origin) => {
    if (policy !== null) {
      const meta = document.createElement('meta');
      meta.httpEquiv = 'Content-Security-Policy';
      meta.content = policy;
      document.head.append(meta);
    }
    expect(policyOrigin()).toBe(origin);
  });
});
