// A copied secret does not outlive the program: node clipboard.mjs <desktop-e2e>
// Beside each program runs a stand-in for a desktop's clipboard manager,
// which takes every new clipboard text over from the program that set it,
// so the program no longer holds the clipboard when it ends and must go by
// what the clipboard says.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import {
  clipboardText,
  connect,
  freshSetup,
  programArgument,
  runTests,
  finish,
  startProgram,
  track,
} from './harness.mjs';
import { click, invokeIn, type, waitFor, waitText } from './page.mjs';

const program = programArgument('clipboard.mjs');

const PASSWORD = 'Tr0ub4dor&3xtra!!';
const ELSEWHERE = 'a text copied in another program';

function xclipIn(display, text) {
  const child = track(
    spawn('xclip', ['-i', '-quiet', '-selection', 'clipboard'], {
      env: { DISPLAY: display },
      stdio: ['pipe', 'ignore', 'pipe'],
    }),
  );
  child.stdin.end(text);
  // Said once it holds the clipboard.
  child.holding = new Promise((resolve) => {
    let said = '';
    child.stderr.on('data', (d) => {
      said += d;
      if (said.includes('Waiting for selection requests')) resolve();
    });
  });
  return child;
}

// The stand-in clipboard manager: whenever another program takes the
// clipboard, it reads the new text and holds it itself. `held` is the text
// it holds now.
function startClipboardManager(display) {
  const manager = { held: null, stopped: false };
  const takeOver = () => {
    if (manager.stopped) return;
    execFile(
      'xclip',
      ['-o', '-selection', 'clipboard'],
      { env: { DISPLAY: display }, timeout: 5000 },
      (error, out) => {
        if (manager.stopped) return;
        const text = error ? '' : out;
        const holder = xclipIn(display, text);
        holder.holding.then(() => {
          if (holder.exitCode === null) manager.held = text;
        });
        holder.on('exit', () => {
          manager.held = null;
          takeOver();
        });
        manager.holder = holder;
      },
    );
  };
  takeOver();
  manager.stop = () => {
    manager.stopped = true;
    manager.holder?.kill();
  };
  return manager;
}

// A program beside a clipboard manager, its first vault made and the
// recovery key on the clipboard, copied by the page as a secret and taken
// over by the manager.
async function copiedSecret() {
  const setup = await freshSetup();
  const manager = startClipboardManager(setup.display);
  await waitFor(() => manager.held !== null, 'the clipboard manager');
  const child = startProgram(program, setup.env, setup.logFile);
  current = { ...setup, child, manager };
  const { page } = await connect(setup.debugPort, child);
  current.page = page;
  await waitText(page, "Who's using the vault?");
  await click(page, 'Primary');
  await type(page, 'Master password', PASSWORD);
  await type(page, 'Confirm password', PASSWORD);
  await click(page, 'Create vault');
  await waitText(page, 'Save your recovery key');
  const key = await page.evaluate(() => document.querySelector('[aria-label="Recovery key"]').textContent);
  await click(page, 'Copy recovery key');
  await waitText(page, 'Copied — clipboard clears in 25s');
  const copiedAt = Date.now();
  await waitFor(() => manager.held === key, 'the clipboard manager to take the key over');
  return { ...current, key, copiedAt, clipboard: () => clipboardText(setup.display) };
}

const ends = {
  'the tray\'s "Quit"': {
    end: (s) => invokeIn(s.page, 'test.tray_menu', { id: 'tray_quit' }).catch(() => {}),
    exit: { code: 0, signal: null },
  },
  SIGTERM: { end: (s) => s.child.kill('SIGTERM'), exit: { code: null, signal: 'SIGTERM' } },
  SIGINT: { end: (s) => s.child.kill('SIGINT'), exit: { code: null, signal: 'SIGINT' } },
  SIGHUP: { end: (s) => s.child.kill('SIGHUP'), exit: { code: null, signal: 'SIGHUP' } },
};

let current = null;
const tests = [];
const test = (name, fn) => tests.push({ name, fn });

for (const [how, { end, exit }] of Object.entries(ends)) {
  test(`${how} takes the copied secret off the clipboard the manager holds`, async () => {
    const s = await copiedSecret();
    const endedAt = Date.now();
    await end(s);
    // The program's empty text takes the clipboard from the manager.
    await waitFor(() => s.manager.held !== s.key && 'gone', 'the secret to leave the clipboard', 2000);
    assert.ok(Date.now() - s.copiedAt < 25_000, "the page's own clear was not yet due");
    assert.deepEqual(await s.child.exited, exit);
    assert.equal(s.clipboard(), '', 'and nothing put back once the program is gone');
    console.log(
      `  ${how}: the secret left the clipboard and the program ended in ${Date.now() - endedAt} ms`,
    );
    s.manager.stop();
  });
}

for (const [how, { end }] of Object.entries(ends).slice(0, 2)) {
  test(`a text copied elsewhere after the secret stays after ${how}`, async () => {
    const s = await copiedSecret();
    xclipIn(s.display, ELSEWHERE);
    await waitFor(() => s.manager.held === ELSEWHERE, 'the manager to take the other text over');
    await end(s);
    await s.child.exited;
    assert.equal(s.clipboard(), ELSEWHERE);
    s.manager.stop();
  });
}

test('a secret whose page went with its render process is cleared by the program when due', async () => {
  const s = await copiedSecret();
  // This secret's clear is left to the page a second from now; the page
  // goes at once, and the program loads it again without that timer.
  const secret = 'kQ9#vT2!pL-left-to-the-program';
  assert.equal(
    (await invokeIn(s.page, 'clipboard.write_text', { text: secret, clearAfterMs: 1000 })).ok,
    true,
  );
  await waitFor(() => s.manager.held === secret, 'the manager to take the secret over');
  const session = await s.page.target().createCDPSession();
  session.send('Page.crash').catch(() => {});
  await waitFor(
    () => fs.readFileSync(s.logFile, 'utf8').includes("the page's render process"),
    'the page to go',
  );
  await waitFor(() => s.clipboard() === '' && 'gone', 'the program to clear the secret', 15000);
  assert.equal(s.child.exitCode, null, 'the program still runs');
  s.child.kill('SIGKILL');
  await s.child.exited;
  s.manager.stop();
});

const tally = await runTests(tests, {
  onFailure: async () => {
    if (current && fs.existsSync(current.logFile)) {
      console.log('--- program output ---');
      console.log(fs.readFileSync(current.logFile, 'utf8'));
    }
    current?.child.kill('SIGKILL');
    current?.manager.stop();
  },
});
finish('clipboard', tally, '/nonexistent');
