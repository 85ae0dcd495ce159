// End-to-end test of the self-updater against a stand-in release store on
// 127.0.0.1 that signs with a key pair of the test's own:
// node updates.mjs <desktop-e2e>
// The program installs into a copy of itself in a scratch folder, never into
// the build tree. With QV_E2E_SHOTS=<folder> it leaves screenshots of the
// updates and About screens, light and dark.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { makeCertificate, onCleanup, programArgument, runVaultSuite, sleep } from './harness.mjs';
import { person, waitFor, waitText } from './page.mjs';

const program = programArgument('updates.mjs');
const shots = process.env.QV_E2E_SHOTS;
const PASSWORD = 'correct horse battery';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let ctx;
const { click } = person(() => ctx.page);
const dialogText = () =>
  ctx.page.evaluate(() => [...document.querySelectorAll('[role=dialog]')].pop()?.innerText ?? '');

async function shot(name) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  for (const theme of ['dark', 'light']) {
    await ctx.page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await sleep(300);
    await ctx.page.screenshot({ path: path.join(shots, `${name}-${theme}.png`) });
  }
}

// A minisign key pair, and signature files in the prehashed form.
function minisignKey() {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ed25519');
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const id = crypto.randomBytes(8);
  const keyLine = Buffer.concat([Buffer.from('Ed'), id, raw]).toString('base64');
  const keyFile = `untrusted comment: minisign public key ${Buffer.from(id).reverse().toString('hex').toUpperCase()}\n${keyLine}\n`;
  const sign = (data) => {
    const hash = crypto.createHash('blake2b512').update(data).digest();
    const sig = crypto.sign(null, hash, privateKey);
    const comment = 'timestamp:1781000000\tfile:desktop\thashed';
    const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(comment)]), privateKey);
    const line = Buffer.concat([Buffer.from('ED'), id, sig]).toString('base64');
    return `untrusted comment: signature from minisign secret key\n${line}\ntrusted comment: ${comment}\n${global.toString('base64')}\n`;
  };
  return { wrapped: Buffer.from(keyFile).toString('base64'), sign };
}

// The stand-in release store. `offer` picks what latest.json lists, and
// `hold` keeps the next answer until `answerHeld()`; the good download is
// sent in two halves, the second only once `release()` is called, so the
// test can see the screen part of the way through.
async function startReleaseStore(tls, files) {
  const seen = [];
  let releaseSecondHalf;
  const secondHalf = new Promise((resolve) => (releaseSecondHalf = resolve));
  const store = { seen, offer: 'good', manifest: {}, hold: false, release: () => releaseSecondHalf() };
  const held = new Promise((resolve) => (store.answerHeld = resolve));
  const server = https.createServer(
    { key: fs.readFileSync(tls.key), cert: fs.readFileSync(tls.cert) },
    (req, res) => {
      seen.push(req.url);
      if (req.url === '/vault/latest.json') {
        const manifest = JSON.stringify(store.manifest[store.offer]);
        const answer = () => {
          res.writeHead(200, { 'content-type': 'application/json' });
          res.end(manifest);
        };
        if (store.hold) {
          store.hold = false;
          held.then(answer);
        } else answer();
      } else if (req.url === '/vault/desktop') {
        const body = files.good;
        const half = Math.floor(body.length / 2);
        res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': body.length });
        res.write(body.subarray(0, half));
        secondHalf.then(() => res.end(body.subarray(half)));
      } else if (req.url === '/vault/desktop-other-key') {
        res.writeHead(200, {
          'content-type': 'application/octet-stream',
          'content-length': files.bad.length,
        });
        res.end(files.bad);
      } else {
        res.writeHead(404);
        res.end();
      }
    },
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  onCleanup(() => server.close());
  store.origin = `https://127.0.0.1:${server.address().port}`;
  return store;
}

test('the vault screen checks once and shows the offered version; About names the engine', async () => {
  const { page, store } = ctx;
  await click('Primary', { exact: false });
  await person(() => page).enterPassword(PASSWORD);
  await waitText(page, 'A new version (1.2.0) of Quorvane Vault is available.');
  assert.deepEqual(store.seen, ['/vault/latest.json']);
  await shot('banner');
  await click('Profile menu');
  await click('About Quorvane');
  await waitText(page, 'WebView2 · Chromium 102.');
  await shot('about');
  await click('OK');

  // The newest already: checked while the answer is held, then told so.
  store.offer = 'same';
  store.hold = true;
  await click('Profile menu');
  await click('Check for updates');
  await waitText(page, 'Checking for updates…');
  await shot('updates-checking');
  store.answerHeld();
  await waitText(page, "You're on the latest version.");
  assert.match(await dialogText(), /Current version 0\.3\.7\./);
  await shot('updates-uptodate');
  await click('Done');
});

test('a signed newer version is downloaded with progress, installed and restarted into', async () => {
  const { page, store, copy, marker, files, child } = ctx;

  // The same screen, meanwhile offered a file signed with another key: it
  // is fetched, refused, and the program file stays as it was.
  store.offer = 'otherKey';
  await click('Update now');
  await waitText(page, 'Version 1.1.0 is available.');
  await click('Download & install');
  await waitFor(
    async () => (await dialogText()).includes('The update could not be installed.'),
    'the error phase',
  );
  assert.ok(store.seen.includes('/vault/desktop-other-key'));
  assert.ok(fs.readFileSync(copy).equals(fs.readFileSync(program)), 'the program file is unchanged');
  assert.match(
    await dialogText(),
    /If this keeps happening, you can download the latest build from quorvane\.com\./,
  );
  await shot('updates-error');
  await click('Close');

  store.offer = 'good';
  await click('Profile menu');
  await click('Check for updates');
  await waitText(page, 'Version 1.2.0 is available.');
  assert.match(await dialogText(), /Faster unlock\.\nFixes for the tray\./);
  await shot('updates-available');
  await click('Download & install');
  await waitFor(async () => (await dialogText()).includes('Downloading update… 50%'), 'half the download');
  const bar = await page.evaluate(() => {
    const el = document.querySelector('[role=progressbar]');
    return { now: el.getAttribute('aria-valuenow'), width: el.firstElementChild.style.width };
  });
  assert.deepEqual(bar, { now: '50', width: '50%' });
  const closeDisabled = await page.evaluate(
    () => document.querySelector('[role=dialog] button[aria-label=Close]').disabled,
  );
  assert.equal(closeDisabled, true);
  await shot('updates-downloading');

  store.release();
  const exit = await Promise.race([child.exited, sleep(20000).then(() => ({ code: 'timeout' }))]);
  assert.deepEqual(exit, { code: 0, signal: null }, 'the old program ends after asking for the restart');
  assert.ok(fs.readFileSync(copy).equals(files.good), 'the program file is the new one');
  assert.equal(fs.statSync(copy).mode & 0o7777, 0o755);
  assert.deepEqual(
    fs.readdirSync(path.dirname(copy)).filter((n) => n !== 'restarted'),
    ['desktop'],
    'nothing is left beside the program',
  );
  await waitFor(() => fs.existsSync(marker), 'the new program to run');
});

await runVaultSuite({
  label: 'e2e updates',
  program,
  password: PASSWORD,
  tests,
  prepare: async ({ work }) => {
    const scratch = path.join(work, 'installed');
    fs.mkdirSync(scratch);
    const copy = path.join(scratch, 'desktop');
    fs.copyFileSync(program, copy);
    fs.chmodSync(copy, 0o755);
    const marker = path.join(scratch, 'restarted');
    // The "new release": a program that says it was started, padded so the
    // download comes in more than one piece.
    const good = Buffer.from(`#!/bin/sh\necho started > '${marker}'\n#${'x'.repeat(256 * 1024)}\n`);
    const bad = Buffer.from('#!/bin/sh\necho this should never run\n');
    const trusted = minisignKey();
    const other = minisignKey();
    const tls = makeCertificate(work);
    const files = { good, bad };
    const store = await startReleaseStore(tls, files);
    const entry = (file, signature) => ({
      'linux-x86_64': {
        url: `${store.origin}/vault/${file}`,
        signature: Buffer.from(signature).toString('base64'),
      },
    });
    store.manifest = {
      good: {
        version: '1.2.0',
        notes: 'Faster unlock.\nFixes for the tray.',
        pub_date: '2026-12-01T10:00:00Z',
        platforms: entry('desktop', trusted.sign(good)),
      },
      otherKey: { version: '1.1.0', platforms: entry('desktop-other-key', other.sign(bad)) },
      same: { version: '1.0.0', platforms: entry('desktop', trusted.sign(good)) },
    };
    ctx = { store, copy, marker, files };
    return {
      QV_E2E_UPDATE_ENDPOINT: `${store.origin}/vault/latest.json`,
      QV_E2E_UPDATE_PUBLIC_KEY: trusted.wrapped,
      QV_E2E_PROGRAM_FILE: copy,
      QV_E2E_CA_FILE: tls.cert,
    };
  },
  onReady: (c) => (ctx = { ...ctx, ...c }),
});
