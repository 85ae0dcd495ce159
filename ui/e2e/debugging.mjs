// The webview's debugging endpoint is the test build's alone:
// node debugging.mjs <desktop> <desktop-e2e>
// The shipped program is started under every way the engine offers to open
// its endpoint, and listens on no port and answers on no pipe for it; the
// test build, under the same forms, still serves it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { finish, freePort, freshSetup, runTests, tempDir, track } from './harness.mjs';
import { waitFor } from './page.mjs';

const [shipped, testBuild] = process.argv.slice(2);
if (!shipped || !testBuild) {
  console.error('usage: node debugging.mjs <desktop> <desktop-e2e>');
  process.exit(2);
}

const LAN_PORT = 8788;
const SAID = /^the webview's debugging is left to the test build: ignoring (.*)$/gm;
const CDP_REQUEST = '{"id":1,"method":"Browser.getVersion"}\0';

// How a debugging endpoint is asked for: the variables and arguments given
// over the harness's own, and what the shipped program says it ignored.
const forms = [
  {
    name: 'QTWEBENGINE_REMOTE_DEBUGGING',
    port: true,
    env: (p) => ({ QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${p}` }),
    ignored: () => 'QTWEBENGINE_REMOTE_DEBUGGING',
  },
  {
    name: 'a port in QTWEBENGINE_CHROMIUM_FLAGS',
    port: true,
    env: (p) => ({ QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu --remote-debugging-port=${p}` }),
    ignored: (p) => `--remote-debugging-port=${p}`,
  },
  {
    name: 'a port with one dash and quotes in QTWEBENGINE_CHROMIUM_FLAGS',
    port: true,
    env: (p) => ({ QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu "-remote-debugging"-port=${p}` }),
    ignored: (p) => `-remote-debugging-port=${p}`,
  },
  {
    name: 'a port after --webEngineArgs',
    port: true,
    env: () => ({ QTWEBENGINE_CHROMIUM_FLAGS: undefined }),
    args: (p) => ['--webEngineArgs', '--disable-gpu', `--remote-debugging-port=${p}`],
    ignored: (p) => `--remote-debugging-port=${p}`,
  },
  {
    name: 'a pipe in QTWEBENGINE_CHROMIUM_FLAGS',
    pipe: true,
    env: () => ({ QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --remote-debugging-pipe' }),
    ignored: () => '--remote-debugging-pipe',
  },
  {
    name: 'a pipe after --webEngineArgs',
    pipe: true,
    env: () => ({ QTWEBENGINE_CHROMIUM_FLAGS: undefined }),
    args: () => ['--webEngineArgs', '--disable-gpu', '--remote-debugging-pipe'],
    ignored: () => '--remote-debugging-pipe',
  },
];

// The TCP ports a process listens on, from its sockets and the kernel's
// table of this network namespace.
function listeningPorts(pid) {
  const inodes = new Set();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) inodes.add(m[1]);
    } catch {
      // closed meanwhile
    }
  }
  const ports = new Set();
  for (const table of ['tcp', 'tcp6']) {
    for (const line of fs.readFileSync(`/proc/${pid}/net/${table}`, 'utf8').split('\n').slice(1)) {
      const cols = line.trim().split(/\s+/);
      if (cols.length > 9 && cols[3] === '0A' && inodes.has(cols[9])) {
        ports.add(parseInt(cols[1].split(':')[1], 16));
      }
    }
  }
  return ports;
}

async function answersDebugging(port) {
  try {
    const res = await fetch(`http://127.0.0.1:${port}/json/version`, { signal: AbortSignal.timeout(5000) });
    return 'webSocketDebuggerUrl' in (await res.json());
  } catch {
    return false;
  }
}

let display;
let lastLog = null;

// Starts the program under the form until its set-up has run (the bridge's
// discovery file is written), looks, and ends it.
async function underForm(program, form, look) {
  const debugPort = await freePort();
  const work = tempDir();
  const dataHome = path.join(work, 'data');
  const runtimeDir = path.join(work, 'run');
  for (const d of [dataHome, runtimeDir]) fs.mkdirSync(d, { mode: 0o700 });
  const env = {
    PATH: process.env.PATH,
    HOME: work,
    DISPLAY: display,
    XDG_DATA_HOME: dataHome,
    XDG_RUNTIME_DIR: runtimeDir,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    QV_TEST_LAN_PORT: String(LAN_PORT),
    ...form.env(debugPort),
  };
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];
  lastLog = path.join(work, 'desktop.log');
  const log = fs.openSync(lastLog, 'w');
  const stdio = ['ignore', log, log, ...(form.pipe ? ['pipe', 'pipe'] : [])];
  const child = track(spawn(program, form.args ? form.args(debugPort) : [], { env, stdio }));
  fs.closeSync(log);
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  let piped = '';
  if (form.pipe) {
    child.stdio[4].on('data', (d) => (piped += d));
    // The far end may be closed: nothing there reads or answers.
    for (const end of child.stdio.slice(3)) end.on('error', () => {});
  }
  const discovery = path.join(dataHome, 'com.quorvane.vault', 'bridge.txt');
  try {
    await waitFor(
      () =>
        child.exitCode === null &&
        fs.existsSync(discovery) &&
        fs.readFileSync(discovery, 'utf8').includes('\n'),
      `${path.basename(program)} to start`,
      60000,
    );
    const bridgePort = parseInt(fs.readFileSync(discovery, 'utf8'), 10);
    if (form.pipe) child.stdio[3].write(CDP_REQUEST);
    await look({ child, debugPort, bridgePort, pipeAnswer: () => piped });
  } finally {
    child.kill('SIGTERM');
    await exited;
  }
  return { said: [...fs.readFileSync(lastLog, 'utf8').matchAll(SAID)].map((m) => m[1]), piped, debugPort };
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

for (const form of forms) {
  test(`the shipped program opens no debugging endpoint for ${form.name}`, async () => {
    const run = await underForm(shipped, form, async ({ child, debugPort, bridgePort }) => {
      const ports = listeningPorts(child.pid);
      assert.ok(ports.has(bridgePort), 'the bridge listens as before');
      for (const port of ports) assert.ok([bridgePort, LAN_PORT].includes(port), `listens on ${port}`);
      if (form.port) assert.equal(await answersDebugging(debugPort), false);
    });
    assert.equal(run.piped, '', 'nothing answered on the pipe');
    assert.deepEqual(run.said, [form.ignored(run.debugPort)], 'said once on standard error');
  });
}

for (const form of forms.filter((f) => f.port)) {
  test(`the test build still serves its endpoint for ${form.name}`, async () => {
    const run = await underForm(testBuild, form, async ({ child, debugPort }) => {
      await waitFor(() => answersDebugging(debugPort), 'the debugging endpoint');
      assert.ok(listeningPorts(child.pid).has(debugPort));
    });
    assert.deepEqual(run.said, []);
  });
}

({ display } = await freshSetup());
const tally = await runTests(tests, {
  onFailure: async () => {
    if (lastLog && fs.existsSync(lastLog)) {
      console.log('--- program output ---');
      console.log(fs.readFileSync(lastLog, 'utf8'));
    }
  },
});
finish('debugging', tally, '/nonexistent');
