import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import {
  DIAG_CAPACITY,
  DiagnosticRing,
  installDiagnostics,
  pageDiagnostics,
  snapshotText,
  supportSnapshot,
  syncLogText,
} from './diagnostics';

const env = { userAgent: 'UA/1', language: 'en-GB', now: new Date('2026-12-16T18:04:05.678Z') };

describe('the ring and the snapshot', () => {
  it('drops the first line when the 201st comes, and lists lines 2 to 201', () => {
    const ring = new DiagnosticRing();
    for (let n = 1; n <= DIAG_CAPACITY + 1; n++) ring.add(`line ${n}`);
    const lines = snapshotText(ring.lines(), env).split('\n');
    expect(lines.slice(0, 6)).toEqual([
      'Quorvane Vault — diagnostic snapshot (this machine only)',
      'version: 0.3.7',
      'platform: UA/1',
      'language: en-GB',
      'time: 2026-12-16T18:04:05.678Z',
      '——— recent events ———',
    ]);
    expect(lines.slice(6)).toEqual(Array.from({ length: DIAG_CAPACITY }, (_, i) => `line ${i + 2}`));
  });

  it('says so when nothing was recorded', () => {
    expect(snapshotText([], env).split('\n').pop()).toBe('(no errors recorded this session)');
  });
});

describe('the capture', () => {
  const before = { error: console.error };
  let seen: unknown[][];
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-12-16T07:08:09Z'));
    seen = [];
    console.error = (...args: unknown[]) => void seen.push(args);
  });
  afterEach(() => {
    console.error = before.error;
    vi.useRealTimers();
  });

  it('records errors, rejections and console errors once, and the console still gets its call', () => {
    installDiagnostics();
    installDiagnostics();
    const from = pageDiagnostics.lines().length;
    window.dispatchEvent(new ErrorEvent('error', { message: 'Boom', filename: 'app.js', lineno: 12 }));
    window.dispatchEvent(new ErrorEvent('error', { message: 'No file' }));
    const rejection = new Event('unhandledrejection') as Event & { reason: unknown };
    rejection.reason = 'Vault is locked.';
    window.dispatchEvent(rejection);
    const failure = new Error('not found');
    console.error(failure, 'while', 42);
    expect(pageDiagnostics.lines().slice(from)).toEqual([
      '[07:08:09] error: Boom @ app.js:12',
      '[07:08:09] error: No file',
      '[07:08:09] unhandledrejection: Vault is locked.',
      '[07:08:09] console.error: not found while 42',
    ]);
    expect(seen).toEqual([[failure, 'while', 42]]);
  });
});

describe('the sync log', () => {
  let fake: FakePlatform;
  beforeEach(() => {
    fake = installFakePlatform();
  });
  afterEach(() => fake.remove());

  it.each([
    ['', '(no sync or pairing activity recorded yet)'],
    ['  \n ', '(no sync or pairing activity recorded yet)'],
    ['\n2026-12-16 10:00:00 UTC  [APP]  started\n', '2026-12-16 10:00:00 UTC  [APP]  started'],
  ])('%j reads as %j', async (log, text) => {
    fake.answer('read_sync_log', log);
    expect(await syncLogText()).toBe(text);
  });

  it('is unavailable when the command fails, and ends the support snapshot', async () => {
    fake.refuse('read_sync_log', 'nope');
    const text = await supportSnapshot();
    expect(text).toMatch(/^Quorvane Vault — diagnostic snapshot/);
    expect(text.endsWith('\n\n——— sync & pairing activity (this machine) ———\n(sync log unavailable)')).toBe(
      true,
    );
  });
});
