// What the end-to-end tests stand on: an X server, a TLS server standing in
// for the support service, and the program itself, each started here and
// each ended on every way out.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const children = new Set();
const cleanups = [];

export function track(child) {
  children.add(child);
  child.on('exit', () => children.delete(child));
  return child;
}

export function onCleanup(fn) {
  cleanups.push(fn);
}

// Synchronous, so it also runs from the 'exit' event.
export function cleanupAll() {
  for (const child of children) {
    try {
      process.kill(child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  children.clear();
  while (cleanups.length) {
    try {
      cleanups.pop()();
    } catch {
      // keep going: everything else must still be cleaned
    }
  }
}

process.on('exit', cleanupAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    cleanupAll();
    process.exit(130);
  });
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-'));
  onCleanup(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Xvfb picks a free display itself and tells us which on a pipe.
export async function startXvfb() {
  const xvfb = track(
    spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    }),
  );
  let errors = '';
  xvfb.stderr.on('data', (d) => (errors += d));
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${errors}`)), 20000);
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    xvfb.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb ended with ${code}: ${errors}`));
    });
  });
  return { display, process: xvfb };
}

// A self-signed certificate for 127.0.0.1, which the test build of the
// program is told to trust.
export function makeCertificate(dir) {
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'rsa:2048',
      '-nodes',
      '-keyout',
      key,
      '-out',
      cert,
      '-days',
      '1',
      '-subj',
      '/CN=127.0.0.1',
      '-addext',
      'subjectAltName=IP:127.0.0.1',
    ],
    { stdio: 'ignore' },
  );
  return { key, cert };
}

// What a ticket and a referral must carry, key by key in this order.
const TICKET_KEYS = [
  'product',
  'customer',
  'firstName',
  'lastName',
  'email',
  'description',
  'version',
  'priority',
  'os',
  'machine',
  'logs',
  'title',
];
const REFERRAL_KEYS = [
  'product',
  'kind',
  'customer',
  'email',
  'businessName',
  'description',
  'version',
  'priority',
  'os',
  'title',
];

// Why the service would refuse a filed ticket, or null: the keys out of
// order, or logs attached without the page's snapshot and sync log.
function ticketFault(body) {
  let fields;
  try {
    fields = JSON.parse(body);
  } catch {
    return 'the body is not JSON';
  }
  const keys = Object.keys(fields).join(',');
  const want = (fields.kind === 'referral' ? REFERRAL_KEYS : TICKET_KEYS).join(',');
  if (keys !== want) return `keys ${keys}, not ${want}`;
  if (
    fields.kind !== 'referral' &&
    fields.logs !== '(logs not attached — user opted out)' &&
    !(
      fields.logs.startsWith('Quorvane Vault — diagnostic snapshot (this machine only)\n') &&
      fields.logs.includes('\n——— recent events ———\n') &&
      fields.logs.includes('\n\n——— sync & pairing activity (this machine) ———\n')
    )
  )
    return 'the logs are not the snapshot';
  return null;
}

function json(res, status, value) {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(value));
}

// The stand-in support service. Every request is recorded with its Host
// header and user agent, so a test can tell that a refused address was
// never contacted, and by whom. Filed tickets are kept in `filed`; a
// ticket stays "diagnosing" until the test puts another status into
// `statuses`.
export async function startSupportServer(tls) {
  const seen = [];
  const filed = [];
  const statuses = new Map();
  const server = https.createServer(
    { key: fs.readFileSync(tls.key), cert: fs.readFileSync(tls.cert) },
    (req, res) => {
      seen.push({
        host: req.headers.host,
        url: req.url,
        method: req.method,
        agent: req.headers['user-agent'] ?? '',
      });
      const { port } = server.address();
      const ticket = /^\/api\/support\/tickets\/([^/]+)$/.exec(req.url ?? '');
      if (req.url === '/api/support/tickets' && req.method === 'POST') {
        let body = '';
        req.on('data', (d) => (body += d));
        req.on('end', () => {
          const fault = ticketFault(body);
          if (fault) return json(res, 400, { error: fault });
          const fields = JSON.parse(body);
          const id = `${fields.kind === 'referral' ? 'REF' : 'QV'}-${1001 + filed.length}`;
          filed.push({ id, fields });
          if (fields.kind !== 'referral')
            statuses.set(id, { status: 'diagnosing', aiSteps: ['Read the attached logs'] });
          json(res, 201, { id });
        });
      } else if (ticket && req.method === 'GET') {
        const status = statuses.get(decodeURIComponent(ticket[1]));
        if (status) json(res, 200, status);
        else json(res, 404, { error: 'no such ticket' });
      } else if (req.url === '/api/config/vault') {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ flags: { referrals: true } }));
      } else if (req.url === '/redirect/same-host') {
        res.writeHead(302, { location: '/api/config/vault' });
        res.end();
      } else if (req.url === '/redirect/other-host') {
        res.writeHead(302, { location: `https://localhost:${port}/api/config/vault` });
        res.end();
      } else if (req.url === '/redirect/plain-http') {
        res.writeHead(302, { location: `http://127.0.0.1:${port}/api/config/vault` });
        res.end();
      } else if (req.url === '/echo' && req.method === 'POST') {
        let body = '';
        req.on('data', (d) => (body += d));
        req.on('end', () => {
          res.writeHead(201, { 'content-type': 'application/json' });
          res.end(JSON.stringify({ got: body, type: req.headers['content-type'] }));
        });
      } else {
        res.writeHead(404, { 'content-type': 'text/plain' });
        res.end('no such thing');
      }
    },
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  onCleanup(() => server.close());
  return { server, seen, filed, statuses, origin: `https://127.0.0.1:${server.address().port}` };
}

export function programEnv({ display, dataHome, runtimeDir, debugPort, supportOrigin, caFile }) {
  return {
    PATH: process.env.PATH,
    HOME: process.env.HOME ?? os.tmpdir(),
    DISPLAY: display,
    XDG_DATA_HOME: dataHome,
    XDG_RUNTIME_DIR: runtimeDir,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    QV_E2E_SUPPORT_ORIGIN: supportOrigin,
    QV_E2E_CA_FILE: caFile,
  };
}

export function startProgram(program, env, logFile) {
  const log = fs.openSync(logFile, 'w');
  const child = track(spawn(program, [], { env, stdio: ['ignore', log, log] }));
  fs.closeSync(log);
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

export async function connect(debugPort, child, timeoutMs = 60000) {
  const browserURL = `http://127.0.0.1:${debugPort}`;
  const deadline = Date.now() + timeoutMs;
  let gone = false;
  child.exited.then(() => (gone = true));
  for (;;) {
    if (gone) throw new Error('the program ended before its page could be reached');
    try {
      const res = await fetch(`${browserURL}/json/list`);
      const targets = await res.json();
      if (targets.some((t) => t.type === 'page' && t.url.startsWith('quorvane://'))) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error('the remote-debugging port never answered');
    await sleep(250);
  }
  const browser = await puppeteer.connect({ browserURL, defaultViewport: null });
  onCleanup(() => browser.disconnect());
  const page = (await browser.pages())[0];
  return { browser, page };
}

// A data folder, a runtime folder and a home of the test's own, an X
// server, with `withSupport` the stand-in support service, and the program's
// environment over them.
export async function freshSetup({ withSupport = false } = {}) {
  const work = tempDir();
  const dataHome = path.join(work, 'data');
  const runtimeDir = path.join(work, 'run');
  const home = path.join(work, 'home');
  for (const d of [dataHome, runtimeDir, home]) fs.mkdirSync(d, { mode: 0o700 });
  let support = null;
  let caFile = '';
  if (withSupport) {
    const tls = makeCertificate(work);
    support = await startSupportServer(tls);
    caFile = tls.cert;
  }
  const { display } = await startXvfb();
  const debugPort = await freePort();
  const supportOrigin = support ? support.origin : 'https://127.0.0.1:9';
  const env = {
    ...programEnv({ display, dataHome, runtimeDir, debugPort, supportOrigin, caFile }),
    HOME: home,
  };
  return { work, dataHome, display, debugPort, env, support, logFile: path.join(work, 'desktop.log') };
}

// Runs the tests in order, each on from the one before; answers how many
// failed. `onFailure` may leave evidence (a screenshot) of a failed one.
export async function runTests(tests, { onFailure = async () => {} } = {}) {
  let failed = 0;
  for (const t of tests) {
    try {
      await t.fn();
      console.log(`ok - ${t.name}`);
    } catch (e) {
      failed++;
      console.log(
        `not ok - ${t.name}\n  ${String(e?.stack ?? e)
          .split('\n')
          .join('\n  ')}`,
      );
      await onFailure(failed).catch(() => {});
    }
  }
  return { passed: tests.length - failed, failed };
}

// The end of a run: the program's output when something failed, the tally,
// and the exit code.
export function finish(label, { passed, failed }, logFile) {
  if (failed && fs.existsSync(logFile)) {
    console.log('--- program output ---');
    console.log(fs.readFileSync(logFile, 'utf8'));
  }
  console.log(`${label}: ${passed} passed, ${failed} failed`);
  cleanupAll();
  process.exit(failed ? 1 : 0);
}

// Runs a suite: `body` connects and runs the tests and answers the tally; a
// failure of the harness itself counts as one more failed test.
export function runSuite(label, logFile, body) {
  body()
    .catch((e) => {
      console.log(`not ok - harness: ${e?.stack ?? e}`);
      return { passed: 0, failed: 1 };
    })
    .then((tally) => finish(label, tally, logFile));
}

// The program under test, the one argument of every suite.
export function programArgument(script) {
  const program = process.argv[2];
  if (!program) {
    console.error(`usage: node ${script} <desktop-e2e>`);
    process.exit(2);
  }
  return program;
}

// What the window put on the system clipboard ('' when nothing).
export function clipboardText(display) {
  try {
    return execFileSync('xclip', ['-o', '-selection', 'clipboard'], {
      env: { DISPLAY: display },
      encoding: 'utf8',
      timeout: 5000,
    });
  } catch {
    return '';
  }
}

// A suite of the vault screens: a fresh program whose page acts as focused,
// with the disclosure acknowledged and a vault made with `password` and
// locked again. `prepare` may answer more of the program's environment;
// `onReady` gets the context before the tests run.
export async function runVaultSuite({
  label,
  program,
  password,
  tests,
  prepare,
  onReady,
  onFailure,
  withSupport = false,
}) {
  const s = await freshSetup({ withSupport });
  if (prepare) Object.assign(s.env, await prepare(s));
  const child = startProgram(program, s.env, s.logFile);
  runSuite(label, s.logFile, async () => {
    const { browser, page } = await connect(s.debugPort, child);
    const until = async (what) => {
      const deadline = Date.now() + 10000;
      while (!(await page.evaluate(() => !!window.__QUORVANE__ && !!document.querySelector('#root *')))) {
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await sleep(50);
      }
    };
    await until('the page');
    // A bare X server gives the window no focus; the page must act as focused.
    const session = await page.target().createCDPSession();
    await session.send('Emulation.setFocusEmulationEnabled', { enabled: true });
    await page.evaluate(() => localStorage.setItem('quorvane.disclosure.v1', '1'));
    const made = await page.evaluate(
      (pw) =>
        window.__QUORVANE__.invoke('create_vault', { password: pw }).then(
          () => ({ ok: true }),
          (error) => ({ ok: false, error }),
        ),
      password,
    );
    if (!made.ok) throw new Error(`create_vault: ${JSON.stringify(made.error)}`);
    await page.evaluate(() => window.__QUORVANE__.invoke('lock_vault', {}));
    await page.reload();
    await until('the page again');
    onReady({ browser, page, child, ...s });
    return runTests(tests, { onFailure });
  });
}
