import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DownloadEvent } from '../api/platform';
import { installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { checkForUpdate, downloadProgress } from './updates';
import { webviewVersion } from './webview';

const MiB = 1024 * 1024;
const started = (contentLength?: number): DownloadEvent => ({
  event: 'Started',
  data: contentLength === undefined ? {} : { contentLength },
});
const chunk = (chunkLength: number): DownloadEvent => ({ event: 'Progress', data: { chunkLength } });
const finished: DownloadEvent = { event: 'Finished' };

describe('downloadProgress', () => {
  it.each([
    ['half of 1 MiB', [started(MiB), chunk(512 * 1024)], [0, 50]],
    ['in pieces, rounded', [started(3), chunk(1), chunk(1), chunk(1), finished], [0, 33, 67, 100, 100]],
    ['more bytes than announced', [started(MiB), chunk(MiB), chunk(MiB), finished], [0, 100, 100, 100]],
    ['no announced length', [started(), chunk(MiB), chunk(MiB), finished], [0, 100]],
    ['an announced length of 0', [started(0), chunk(10), finished], [0, 100]],
  ])('%s', (_what, events, reported) => {
    const seen: number[] = [];
    const on = downloadProgress((p) => seen.push(p));
    events.forEach(on);
    expect(seen).toEqual(reported);
  });
});

describe('checkForUpdate', () => {
  let fake: FakePlatform;
  beforeEach(() => {
    fake = installFakePlatform();
  });
  afterEach(() => fake.remove());

  it('answers nothing when the program is the newest', async () => {
    expect(await checkForUpdate()).toBeNull();
  });

  it.each([
    [
      { version: '1.2.0', notes: 'Faster.', date: '2026-12-01' },
      { version: '1.2.0', notes: 'Faster.', date: '2026-12-01' },
    ],
    [{ version: '1.2.0', notes: '', date: '' }, { version: '1.2.0' }],
    [{ version: '2.0.0' }, { version: '2.0.0' }],
  ])('offers %o as %o', async (info, offered) => {
    fake.update = () => info;
    const { install, ...rest } = (await checkForUpdate())!;
    expect(rest).toEqual(offered);
    expect(typeof install).toBe('function');
  });

  it('installs with progress and then restarts', async () => {
    fake.update = () => ({ version: '1.2.0' });
    fake.download = (report) => {
      [started(4), chunk(2), chunk(2), finished].forEach(report);
    };
    const seen: number[] = [];
    await (await checkForUpdate())!.install((p) => seen.push(p));
    expect(seen).toEqual([0, 50, 100, 100]);
    expect(fake.calls.map((c) => c.name)).toEqual([
      'updater.check',
      'updater.download_and_install',
      'process.restart',
    ]);
  });

  it('rejects when the check fails', async () => {
    fake.update = () => Promise.reject('offline');
    await expect(checkForUpdate()).rejects.toBe('offline');
  });

  it.each([
    [
      'the download',
      () => (fake.download = () => Promise.reject('bad signature')),
      ['updater.download_and_install'],
    ],
    [
      'the restart',
      () => (fake.relaunch = () => Promise.reject('no restart')),
      ['updater.download_and_install'],
    ],
  ])(
    'rejects the installation when %s fails, and restarts only what was installed',
    async (_w, breakIt, calls) => {
      fake.update = () => ({ version: '1.2.0' });
      breakIt();
      const offer = (await checkForUpdate())!;
      await expect(offer.install(() => {})).rejects.toBeDefined();
      expect(fake.calls.map((c) => c.name).slice(1)).toEqual(calls);
    },
  );
});

describe('webviewVersion', () => {
  it.each([
    [
      'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36',
      '102.0.5005.177',
    ],
    ['Mozilla/5.0 Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91', '120.0.0.0'],
    ['Mozilla/5.0 Chrome/102 Chrome/1.2.3.4', '1.2.3.4'],
    ['Mozilla/5.0 Chrome/102.0.5005 Safari/537.36', undefined],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0', undefined],
    ['', undefined],
  ])('%s', (ua, version) => {
    expect(webviewVersion(ua)).toBe(version);
  });
});
