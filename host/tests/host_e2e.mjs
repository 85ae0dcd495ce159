// End to end from the browser's side: a browser-shaped client starts
// quorvane-vault-host and sends it the extension's five requests, which
// reach the real program (its test build, under its own Xvfb and data
// folder) through bridge.txt and its loopback bridge.
//   node host/tests/host_e2e.mjs <release-tree> [--bench]
// --bench also prints the status round trip through the host and the
// program (bench/host_roundtrip.py).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  cleanupAll, connect, freePort, makeCertificate, programEnv, sleep, startProgram,
  startSupportServer, startXvfb, tempDir, track,
} from '../../ui/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const tree = process.argv[2] && path.resolve(process.argv[2]);
if (!tree) {
  console.error('usage: node host_e2e.mjs <release-tree> [--bench]');
  process.exit(2);
}
const program = path.join(tree, 'src/shell/desktop-e2e');
const host = path.join(tree, 'src/shell/resources/quorvane-vault-host');

const invoke = (page, name, args) =>
  page.evaluate(
    (n, a) => window.__QUORVANE__.invoke(n, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })),
    name,
    args ?? {},
  );

async function waitFor(check, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// The browser's end of the host: frames out on its standard input, frames
// back from its standard output, in order.
class Browser {
  constructor(env) {
    this.child = track(spawn(host, ['chrome-extension://quorvane/'], { env, stdio: ['pipe', 'pipe', 'pipe'] }));
    this.buffer = Buffer.alloc(0);
    this.waiting = [];
    this.stderr = '';
    this.child.stderr.on('data', (d) => (this.stderr += d));
    this.child.stdout.on('data', (d) => {
      this.buffer = Buffer.concat([this.buffer, d]);
      this.deliver();
    });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
  }

  deliver() {
    while (this.waiting.length && this.buffer.length >= 4) {
      const n = this.buffer.readUInt32LE(0);
      if (this.buffer.length < 4 + n) return;
      const body = this.buffer.subarray(4, 4 + n).toString('utf8');
      this.buffer = this.buffer.subarray(4 + n);
      this.waiting.shift()(body);
    }
  }

  send(message) {
    const body = Buffer.from(JSON.stringify(message));
    const header = Buffer.alloc(4);
    header.writeUInt32LE(body.length);
    this.child.stdin.write(Buffer.concat([header, body]));
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.deliver();
    });
  }

  async ask(message) {
    return JSON.parse(await this.send(message));
  }

  async close() {
    this.child.stdin.end();
    return this.exited;
  }
}

async function main() {
  const work = tempDir();
  const dataHome = path.join(work, 'data');
  const runtimeDir = path.join(work, 'run');
  const home = path.join(work, 'home');
  for (const d of [dataHome, runtimeDir, home]) fs.mkdirSync(d, { mode: 0o700 });
  const tls = makeCertificate(work);
  const support = await startSupportServer(tls);
  const { display } = await startXvfb();
  const debugPort = await freePort();
  const env = {
    ...programEnv({ display, dataHome, runtimeDir, debugPort, supportOrigin: support.origin, caFile: tls.cert }),
    HOME: home,
  };
  const logFile = path.join(work, 'desktop.log');
  const child = startProgram(program, env, logFile);
  const hostEnv = { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: dataHome };
  const bridgeFile = path.join(dataHome, 'com.quorvane.vault', 'bridge.txt');
  let failed = 0;
  try {
    const { page } = await connect(debugPort, child);
    await waitFor(() => fs.existsSync(bridgeFile), 'bridge.txt');
    const browser = new Browser(hostEnv);

    // Integration off, nothing unlocked: status and open are still answered.
    assert.deepEqual(await browser.ask({ cmd: 'status' }), { enabled: false, unlocked: false });
    assert.deepEqual(await browser.ask({ cmd: 'open' }), { ok: true });
    assert.deepEqual(await browser.ask({ cmd: 'match', domain: 'example.com' }), {
      enabled: false, error: 'Browser integration is disabled.',
    });

    const created = await invoke(page, 'create_vault', { password: 'correct horse' });
    assert.equal(created.ok, true, JSON.stringify(created));
    assert.deepEqual(await invoke(page, 'bridge_set_enabled', { enabled: true }), { ok: true, value: null });
    const record = { kind: 'login', title: 'Example', username: 'ann', password: 'pw1', url: 'https://www.example.com/login' };
    const saved = await invoke(page, 'save_item', { record });
    assert.equal(saved.ok, true, JSON.stringify(saved));

    assert.deepEqual(await browser.ask({ cmd: 'status' }), { enabled: true, unlocked: true });
    assert.deepEqual(await browser.ask({ cmd: 'match', domain: 'example.com' }), {
      items: [{ id: saved.value, title: 'Example', url: 'https://www.example.com/login', username: 'ann' }],
    });
    assert.deepEqual(await browser.ask({ cmd: 'get', id: saved.value }), { password: 'pw1', totp: '', username: 'ann' });
    assert.deepEqual(await browser.ask({ cmd: 'save', username: 'bob', password: 'pw2', url: '', domain: 'shop.test' }), {
      ok: true, saved: true, updated: false,
    });
    assert.deepEqual(await browser.ask({ cmd: 'save', username: 'bob', password: 'pw2', domain: 'shop.test' }), {
      ok: true, reason: 'already saved', saved: false,
    });
    // What the browser saved is in the vault the window shows.
    const listed = await invoke(page, 'list_items');
    assert.equal(listed.ok, true, JSON.stringify(listed));
    const bob = listed.value.find((item) => item.username === 'bob');
    assert.ok(bob, JSON.stringify(listed.value));
    assert.equal(bob.title, 'shop.test');
    assert.deepEqual(await browser.ask({ cmd: 'get', id: bob.id }), { password: 'pw2', totp: '', username: 'bob' });

    // A frame of the largest size the browser may send still gets its answer.
    const padded = await browser.send({ cmd: 'status', pad: 'a'.repeat(16_777_216 - 25) });
    assert.equal(padded, '{"enabled":true,"unlocked":true}');

    if (process.argv.includes('--bench')) {
      const bench = spawnSync('python3', [path.join(here, '../../bench/host_roundtrip.py'), host, '--data-home', dataHome, '--count', '1000'], { encoding: 'utf8' });
      process.stdout.write(bench.stdout + bench.stderr);
      assert.equal(bench.status, 0);
    }

    // The program quits: the host, still running, says so and stays alive.
    child.kill('SIGKILL');
    await child.exited;
    assert.deepEqual(await browser.ask({ cmd: 'status' }), { ok: false, error: 'Quorvane Vault is not running.' });
    assert.deepEqual(await browser.close(), { code: 0, signal: null });
    assert.equal(browser.stderr, '');
    console.log('ok - a browser reaches the running program through the host: status, open, match, get, save');
  } catch (e) {
    failed++;
    console.log(`not ok - ${e?.stack ?? e}`);
    console.log('--- program output ---');
    console.log(fs.readFileSync(logFile, 'utf8'));
  }
  cleanupAll();
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  cleanupAll();
  process.exit(1);
});
