// The end-to-end tests: node run.mjs <program>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { invokeIn, waitFor } from './page.mjs';
import {
  connect,
  freePort,
  freshSetup,
  programArgument,
  runSuite,
  runTests,
  sleep,
  startProgram,
} from './harness.mjs';

const program = programArgument('run.mjs');

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const invoke = invokeIn;

// The TCP listeners of this network namespace, as "address:port" in the
// hexadecimal of /proc/net/tcp.
function listeners() {
  return fs
    .readFileSync('/proc/net/tcp', 'utf8')
    .split('\n')
    .slice(1)
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields[3] === '0A')
    .map((fields) => fields[1]);
}

async function bridgeReady(page) {
  await waitFor(
    () => page.evaluate(() => !!window.__QUORVANE__ && !!document.querySelector('#root h1')),
    'the page and its bridge',
  );
}

let ctx;

// The page asks the service for its flags through the program at every
// start; what the webview itself sends there (a navigation, a script) is
// what the policy must stop.
const fromTheWebview = (support) => support.seen.filter((r) => r.agent.includes('Chrome/'));

test('the window opens at its size and title and shows the start page', async () => {
  const { page } = ctx;
  await bridgeReady(page);
  assert.equal(page.url(), 'quorvane://app/index.html');
  const shown = await page.evaluate(() => ({
    title: document.title,
    heading: document.querySelector('#root h1')?.textContent,
    width: window.innerWidth,
    height: window.innerHeight,
    styled: getComputedStyle(document.querySelector('main')).display,
    icon: document.querySelector('link[rel=icon]')?.getAttribute('href'),
  }));
  assert.deepEqual(shown, {
    title: 'Quorvane Vault',
    heading: "Who's using the vault?",
    width: 1000,
    height: 680,
    styled: 'flex',
    icon: '/quorvane.svg',
  });
  assert.deepEqual(await invoke(page, 'window.title'), { ok: true, value: 'Quorvane Vault' });
  const win = (await invoke(page, 'test.window')).value;
  assert.equal(win.minWidth, 880);
  assert.equal(win.minHeight, 600);
  assert.equal(win.visible, true);
  if (process.env.QV_E2E_SCREENSHOT) await page.screenshot({ path: process.env.QV_E2E_SCREENSHOT });
});

test('a request for an unknown path returns the start page', async () => {
  const { page } = ctx;
  for (const where of ['/no/such/page', '/', '/assets/missing.js/']) {
    await page.goto(`quorvane://app${where}`);
    await bridgeReady(page);
    assert.equal(await page.title(), 'Quorvane Vault', where);
  }
  // The icon that the start page names is served as itself.
  await page.goto('quorvane://app/quorvane.svg');
  assert.match(await page.content(), /<svg/);
  await page.goto('quorvane://app/index.html');
  await bridgeReady(page);
});

test('navigation away from the embedded page and new windows are refused', async () => {
  const { page, support } = ctx;
  await page.evaluate((url) => {
    window.open(url);
    window.location.href = url;
  }, `${support.origin}/api/config/vault`);
  await sleep(500);
  assert.equal(page.url(), 'quorvane://app/index.html');
  assert.equal((await ctx.browser.pages()).length, 1);
  assert.deepEqual(fromTheWebview(support), []);
});

test('an inline script is refused by the policy', async () => {
  const { page, support } = ctx;
  const result = await page.evaluate(async (foreign) => {
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(inline);
    const remote = document.createElement('script');
    remote.src = foreign;
    document.head.appendChild(remote);
    await new Promise((r) => setTimeout(r, 500));
    return {
      ran: window.__inlineRan === true,
      violations,
      policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content,
    };
  }, `${support.origin}/x.js`);
  assert.equal(result.ran, false);
  assert.deepEqual(result.violations.sort(), ['script-src-elem', 'script-src-elem']);
  // Allowed by hash: the entry module and the theme set before the first paint.
  assert.match(result.policy, /^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}='){2}; /);
  // frame-ancestors, which the engine ignores in a meta element (and says
  // so on the console at every load), stays out of the page's copy.
  assert.ok(
    result.policy.endsWith(
      `connect-src 'self' ipc: asset: ${support.origin}; object-src 'none'; base-uri 'self'`,
    ),
  );
  assert.deepEqual(fromTheWebview(support), []);
});

test('a facility outside the grant is refused', async () => {
  const { page, child } = ctx;
  for (const name of [
    'process.exit',
    'window.set_title',
    'window.close',
    'webview.create',
    'opener.open_path',
  ]) {
    assert.deepEqual(await invoke(page, name), { ok: false, error: `Command ${name} is not allowed.` });
  }
  assert.deepEqual(await invoke(page, 'fs.read_file'), {
    ok: false,
    error: 'Command fs.read_file not found.',
  });
  assert.deepEqual(await invoke(page, 'opener.open_url', { url: 'file:///etc/passwd' }), {
    ok: false,
    error: 'Opening this address is not allowed: file:///etc/passwd',
  });
  assert.equal(child.exitCode, null, 'the program still runs');
  // Application commands are open to the page and reach the dispatcher.
  assert.deepEqual(await invoke(page, 'list_items'), { ok: false, error: 'Vault is locked.' });
});

test('HTTP requests reach the support service only, redirects included', async () => {
  const { page, support } = ctx;
  const port = new URL(support.origin).port;
  const ok = await invoke(page, 'http.fetch', { url: `${support.origin}/api/config/vault` });
  assert.equal(ok.ok, true, JSON.stringify(ok));
  assert.equal(ok.value.status, 200);
  assert.deepEqual(JSON.parse(ok.value.body), { flags: { referrals: true } });
  assert.equal(ok.value.headers['content-type'], 'application/json');

  const posted = await invoke(page, 'http.fetch', {
    url: `${support.origin}/echo`,
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: '{"a":1}',
  });
  assert.equal(posted.value.status, 201);
  assert.deepEqual(JSON.parse(posted.value.body), { got: '{"a":1}', type: 'application/json' });

  const missing = await invoke(page, 'http.fetch', { url: `${support.origin}/nothing` });
  assert.equal(missing.value.status, 404);

  const followed = await invoke(page, 'http.fetch', { url: `${support.origin}/redirect/same-host` });
  assert.equal(followed.value.status, 200);
  assert.equal(followed.value.url, `${support.origin}/api/config/vault`);

  for (const url of [
    `http://127.0.0.1:${port}/api/config/vault`,
    `https://localhost:${port}/api/config/vault`,
  ]) {
    assert.deepEqual(await invoke(page, 'http.fetch', { url }), {
      ok: false,
      error: `The URL is not allowed: ${url}`,
    });
  }
  for (const [from, to] of [
    ['/redirect/other-host', `https://localhost:${port}/api/config/vault`],
    ['/redirect/plain-http', `http://127.0.0.1:${port}/api/config/vault`],
  ]) {
    assert.deepEqual(await invoke(page, 'http.fetch', { url: `${support.origin}${from}` }), {
      ok: false,
      error: `The URL is not allowed: ${to}`,
    });
  }
  assert.ok(
    support.seen.every((r) => r.host === `127.0.0.1:${port}`),
    JSON.stringify(support.seen),
  );
});

test('native dialogs hand their answers to the page', async () => {
  const { page } = ctx;
  await invoke(page, 'test.dialog_answers', {
    answers: ['/tmp/export.json', null, ['/a', '/b'], true, false, null],
  });
  assert.deepEqual(
    await invoke(page, 'dialog.open', { filters: [{ name: 'Vault export', extensions: ['json', 'csv'] }] }),
    { ok: true, value: '/tmp/export.json' },
  );
  assert.deepEqual(await invoke(page, 'dialog.save', { defaultPath: 'quorvane-export.csv' }), {
    ok: true,
    value: null,
  });
  assert.deepEqual(await invoke(page, 'dialog.open', { multiple: true }), { ok: true, value: ['/a', '/b'] });
  assert.deepEqual(await invoke(page, 'dialog.confirm', { message: 'Remove?' }), { ok: true, value: true });
  assert.deepEqual(await invoke(page, 'dialog.confirm', { message: 'Remove?' }), { ok: true, value: false });
  assert.deepEqual(await invoke(page, 'dialog.message', { message: 'Done' }), { ok: true, value: null });
});

test('closing the window keeps the program running; Open Quorvane Vault brings it back', async () => {
  const { page, child } = ctx;
  await invoke(page, 'test.close_window');
  await sleep(300);
  const closed = (await invoke(page, 'test.window')).value;
  assert.equal(child.exitCode, null);
  // Without a tray (a bare X server) the window is minimised, not hidden.
  assert.equal(closed.trayAvailable, false);
  assert.equal(closed.visible, true);
  await invoke(page, 'test.tray_menu', { id: 'tray_show' });
  await sleep(300);
  const shown = (await invoke(page, 'test.window')).value;
  assert.equal(shown.visible, true);
  assert.equal(shown.minimized, false);
  assert.equal(page.url(), 'quorvane://app/index.html');
});

test('a page whose render process dies is loaded again', async () => {
  const { page, child, logFile } = ctx;
  await page.evaluate(() => (window.__beforeTheCrash = true));
  const session = await page.target().createCDPSession();
  // The answer goes down with the process.
  await session.send('Page.crash').catch(() => {});
  await waitFor(
    () =>
      page
        .evaluate(
          () =>
            window.__beforeTheCrash === undefined &&
            !!window.__QUORVANE__ &&
            !!document.querySelector('#root h1'),
        )
        .catch(() => false),
    'the page loaded again',
  );
  await session.detach();
  assert.equal(page.url(), 'quorvane://app/index.html');
  assert.deepEqual(await invoke(page, 'window.title'), { ok: true, value: 'Quorvane Vault' });
  assert.equal(child.exitCode, null, 'the program still runs');
  assert.match(
    fs.readFileSync(logFile, 'utf8'),
    /^the page's render process crashed \(signal \d+\): loading the page again$/m,
  );
});

test('the page creates a vault, saves an item and lists it through the real commands', async () => {
  const { page } = ctx;
  assert.deepEqual(await invoke(page, 'vault_status', {}), { ok: true, value: { exists: false } });
  const created = await invoke(page, 'create_vault', { password: 'correct horse' });
  assert.equal(created.ok, true, JSON.stringify(created));
  assert.equal(created.value.item_count, 0);
  assert.match(created.value.recovery_key, /^([A-Z2-7]{4}-){12}[A-Z2-7]{3}[AQ]$/);

  const record = {
    kind: 'login',
    title: 'Example',
    username: 'ann',
    password: 'pw',
    url: 'https://example.com',
  };
  const saved = await invoke(page, 'save_item', { record });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  assert.match(saved.value, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

  const listed = await invoke(page, 'list_items');
  assert.equal(listed.ok, true, JSON.stringify(listed));
  assert.equal(listed.value.length, 1);
  assert.deepEqual(
    {
      id: listed.value[0].id,
      title: listed.value[0].title,
      kind: listed.value[0].kind,
      username: listed.value[0].username,
    },
    { id: saved.value, title: 'Example', kind: 'login', username: 'ann' },
  );
  // The vault is on disk in this user's data folder, private to them.
  const file = path.join(ctx.env.XDG_DATA_HOME, 'com.quorvane.vault', 'default.quorvane-vault');
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.deepEqual(await invoke(page, 'get_item', { id: 'att:nothing' }), {
    ok: false,
    error: 'Item not found.',
  });
  assert.deepEqual(await invoke(page, 'get_item', { id: 5 }), {
    ok: false,
    error: 'invalid args `id` for command `get_item`: invalid type: integer, expected a string',
  });
  assert.deepEqual(await invoke(page, 'Get_item', { id: saved.value }), {
    ok: false,
    error: 'Command Get_item not found.',
  });
});

test('"Lock vault" locks in the program, even when the page does not answer', async () => {
  const { page } = ctx;
  assert.deepEqual(await invoke(page, 'is_unlocked'), { ok: true, value: true });
  // A page that ignores the event: its own lock_vault never reaches the
  // vault (the test build drops it before the dispatcher).
  await invoke(page, 'test.drop_commands', { names: ['lock_vault'] });
  await page.evaluate(() => {
    window.__trayLocks = [];
    window.__QUORVANE__.listen('tray-lock', (e) => window.__trayLocks.push(e));
  });
  await sleep(200); // the subscription reaches the program
  await invoke(page, 'test.tray_menu', { id: 'tray_lock' });
  const events = await waitFor(
    () => page.evaluate(() => (window.__trayLocks.length ? window.__trayLocks : null)),
    'the tray-lock event',
  );
  assert.deepEqual(events, [{ event: 'tray-lock', payload: null }]);
  assert.deepEqual(await invoke(page, 'is_unlocked'), { ok: true, value: false });
  assert.deepEqual(await invoke(page, 'list_items'), { ok: false, error: 'Vault is locked.' });
  // The page did answer, with lock_vault, which the harness dropped.
  assert.ok((await invoke(page, 'test.handled_commands')).value.includes('lock_vault'));
  await invoke(page, 'test.drop_commands', { names: [] });
  const unlocked = await invoke(page, 'unlock_vault', { password: 'correct horse' });
  assert.deepEqual(unlocked, { ok: true, value: { item_count: 1 } });
  assert.deepEqual(await invoke(page, 'unlock_vault', { password: 'wrong' }), {
    ok: false,
    error: 'Incorrect master password, or the vault is corrupted.',
  });
});

test('the window answers while a command runs, and "Lock vault" waits for the commands before it', async () => {
  const { page } = ctx;
  await invoke(page, 'lock_vault');
  const pageLocks = async () =>
    (await invoke(page, 'test.handled_commands')).value.filter((name) => name === 'lock_vault').length;
  const before = await pageLocks();
  // The page's own lock, its answer to "tray-lock", is dropped: only the
  // tray's lock may lock here.
  await invoke(page, 'test.drop_commands', { names: ['lock_vault'] });
  // An unlock (its key derivation takes well over a hundred milliseconds),
  // a call the window answers itself, and "Lock vault" from the tray, all
  // at once: the window's call is answered while the unlock runs, and the
  // lock, picked after the unlock was sent, leaves the vault locked.
  const order = await page.evaluate(() => {
    const q = window.__QUORVANE__;
    const order = [];
    const done = (name) => () => order.push(name);
    return Promise.all([
      q.invoke('unlock_vault', { password: 'correct horse' }).then(done('unlock_vault')),
      q.invoke('window.title', {}).then(done('window.title')),
      q.invoke('test.tray_menu', { id: 'tray_lock' }),
    ]).then(() => order);
  });
  assert.deepEqual(order, ['window.title', 'unlock_vault']);
  assert.deepEqual(await invoke(page, 'is_unlocked'), { ok: true, value: false });
  assert.deepEqual(await invoke(page, 'list_items'), { ok: false, error: 'Vault is locked.' });
  await waitFor(async () => (await pageLocks()) > before || null, "the page's answer to the lock");
  await invoke(page, 'test.drop_commands', { names: [] });
  assert.deepEqual(await invoke(page, 'unlock_vault', { password: 'correct horse' }), {
    ok: true,
    value: { item_count: 1 },
  });
});

test('set-up starts the phone sync host, which pairs a phone through the real commands', async () => {
  const { page } = ctx;
  const folder = path.join(ctx.env.XDG_DATA_HOME, 'com.quorvane.vault');
  const before = await invoke(page, 'read_sync_log');
  assert.equal(before.ok, true, JSON.stringify(before));
  const lines = before.value.split('\n');
  assert.match(
    lines[0],
    /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC {2}\[APP\] {2}Quorvane Vault started — 0 paired device\(s\), LAN IP \d+\.\d+\.\d+\.\d+$/,
  );
  // The relay's own thread writes its lines beside the commands' lines, so
  // only their presence is certain, not their place.
  assert.match(
    before.value,
    /^\S+ \S+ UTC {2}\[RELAY\] {2}re-establishing relay presence for 0 device\(s\) at wss:\/\/\S+$/m,
  );
  // The LAN server listens on TCP port 8788 of every IPv4 interface. This
  // suite has a network of its own (ui/e2e/run.sh), so the port is free
  // whatever else runs on the machine, and the system's table of listeners
  // is this suite's alone.
  assert.match(before.value, /^\S+ \S+ UTC {2}\[LAN\] {2}pairing server listening on 0\.0\.0\.0:8788$/m);
  assert.ok(
    listeners().includes('00000000:2254'),
    `no listener on 0.0.0.0:8788 in ${listeners().join(', ')}`,
  );

  const paired = await invoke(page, 'pair_start', { name: ' Anna ' });
  assert.equal(paired.ok, true, JSON.stringify(paired));
  assert.deepEqual(Object.keys(paired.value), ['code', 'ip', 'port', 'device_id']);
  assert.match(
    paired.value.code,
    /^quorvane-pair:\d+\.\d+\.\d+\.\d+:8788:[0-9a-f]{64}:[0-9a-f]{64}:wss:\/\/\S+$/,
  );
  const listed = await invoke(page, 'list_devices');
  assert.deepEqual(
    listed.value.map((d) => [d.id, d.name, d.status]),
    [[paired.value.device_id, 'Anna', 'active']],
  );
  assert.equal(fs.statSync(path.join(folder, 'paired_devices.json')).mode & 0o777, 0o600);
  assert.equal(fs.statSync(path.join(folder, 'sync-diagnostics.log')).mode & 0o777, 0o600);
  assert.deepEqual(await invoke(page, 'remove_device', { id: paired.value.device_id }), {
    ok: true,
    value: null,
  });
  assert.deepEqual(await invoke(page, 'list_devices'), { ok: true, value: [] });
  const after = (await invoke(page, 'read_sync_log')).value;
  assert.match(after, /\[PAIR\] {2}new pairing 'Anna' created — LAN /);
  assert.match(after, /\[PAIR\] {2}'Anna' unpaired — its code will no longer sync$/m);
  assert.doesNotMatch(after, /[0-9a-f]{64}/);
});

test('a list of 10,000 items reaches the page whole', async () => {
  const { page } = ctx;
  const items = Array.from({ length: 9999 }, (_, i) => ({
    kind: 'login',
    title: `Site ${(i * 7919) % 10007}${i % 10 === 0 ? ' — Café 🔑 日本' : ''}`,
    username: `user${i}@mail.example.com`,
    password: `kQ9#vT2!pL${i}`,
    url: `https://www.login.site${i}.example.co.uk/account?next=/`,
    notes: 'Security questions: first pet, street of birth.',
    folder: i % 3 === 0 ? '3f2a9c1e-0000-4000-8000-000000000001' : '',
  }));
  const imported = await invoke(page, 'commit_import', { items });
  assert.deepEqual(imported, { ok: true, value: 9999 });

  // A list this large is fetched from the program's own scheme, whole and
  // once: the same address a second time is refused.
  const fetched = await page.evaluate(async () => {
    const opened = [];
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, url, ...rest) {
      opened.push(String(url));
      return open.call(this, method, url, ...rest);
    };
    let list;
    try {
      list = await window.__QUORVANE__.invoke('list_items', {});
    } finally {
      XMLHttpRequest.prototype.open = open;
    }
    return { opened, titles: list.map((i) => i.title), usernames: list.map((i) => i.username) };
  });
  assert.equal(fetched.opened.length, 1, JSON.stringify(fetched.opened));
  assert.match(fetched.opened[0], /^quorvane:\/\/app\/\.answer\/[0-9a-f]{64}$/);
  const titles = new Set(fetched.titles);
  const usernames = new Set(fetched.usernames);
  assert.equal(fetched.titles.length, 10000);
  for (const item of items) {
    assert.ok(titles.has(item.title), item.title);
    assert.ok(usernames.has(item.username), item.username);
  }
  const fetchAgain = (url) =>
    page.evaluate(
      (url) =>
        new Promise((resolve) => {
          const request = new XMLHttpRequest();
          request.open('GET', url);
          request.onload = () => resolve(`served ${request.status}: ${request.responseText.slice(0, 40)}`);
          request.onerror = () => resolve('refused');
          request.send();
        }),
      url,
    );
  // Read in parts, the same answer: each part the start of the whole text,
  // the whole handed over once, last, and what that read gives is the value.
  const inParts = await page.evaluate(async () => {
    const parts = [];
    let whole = null;
    const value = await window.__QUORVANE__.invokeInParts('list_items', {}, (text, done) => {
      if (!done) {
        parts.push(text);
        return undefined;
      }
      whole = text;
      return JSON.parse(text).length;
    });
    const again = await window.__QUORVANE__.invoke('list_items', {});
    return {
      value,
      parts: parts.length,
      prefixes: parts.every((p) => whole.startsWith(p) && p.length < whole.length),
      same: JSON.stringify(JSON.parse(whole)) === JSON.stringify(again),
    };
  });
  assert.ok(inParts.parts >= 1, 'a list of 10,000 items comes in parts');
  assert.deepEqual(inParts, { value: 10000, parts: inParts.parts, prefixes: true, same: true });
  assert.equal(await fetchAgain(fetched.opened[0]), 'refused');
  assert.equal(await fetchAgain(`quorvane://app/.answer/${'0'.repeat(64)}`), 'refused');

  // Figures only: the time in the page from the call to the parsed list,
  // beside the command's own time in the program (medians of seven), for
  // the list asked again (the program hands out the text it kept) and for
  // the first list after an edit (the program writes it anew).
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const listInPage = () =>
    page.evaluate(async () => {
      const start = performance.now();
      const list = await window.__QUORVANE__.invoke('list_items', {});
      return { ms: performance.now() - start, length: list.length, first: list[0] };
    });
  const someId = (await invoke(page, 'list_items')).value[0].id;
  const record = (await invoke(page, 'get_item', { id: someId })).value;
  const figures = [];
  for (const afterEdit of [false, true]) {
    const pageMs = [];
    const commandMs = [];
    for (let i = 0; i < 7; i++) {
      if (afterEdit) {
        const saved = await invoke(page, 'save_item', {
          id: someId,
          record: { ...record, notes: `Edited ${i}` },
        });
        assert.equal(saved.ok, true);
      }
      const seen = await listInPage();
      assert.equal(seen.length, 10000);
      assert.equal(typeof seen.first.title, 'string');
      pageMs.push(seen.ms);
      const own = await invoke(page, 'test.command_time', { name: 'list_items' });
      if (own.ok && typeof own.value === 'number') commandMs.push(own.value);
    }
    const own = commandMs.length ? `${median(commandMs).toFixed(2)} ms` : 'not measured';
    figures.push(
      `${afterEdit ? 'first after an edit' : 'asked again'}: page ${median(pageMs).toFixed(1)} ms, command ${own}`,
    );
  }
  console.log(`  list_items, 10,000 items: ${figures.join('; ')}`);
});

test('a second copy starts beside the first', async () => {
  const debugPort = await freePort();
  const env = { ...ctx.env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}` };
  const second = startProgram(program, env, path.join(ctx.work, 'second.log'));
  try {
    const { page } = await connect(debugPort, second);
    await bridgeReady(page);
    assert.equal(await page.title(), 'Quorvane Vault');
    assert.equal(ctx.child.exitCode, null, 'the first copy still runs');
  } finally {
    process.kill(second.pid, 'SIGKILL');
    await second.exited;
  }
});

test('"Quit" ends the program with exit code 0', async () => {
  const { page, child } = ctx;
  page.evaluate(() => window.__QUORVANE__.invoke('test.tray_menu', { id: 'tray_quit' })).catch(() => {});
  const exit = await Promise.race([child.exited, sleep(20000).then(() => ({ code: 'timeout' }))]);
  assert.deepEqual(exit, { code: 0, signal: null });
});

test('a fatal start-up failure ends the program with exit code 101', async () => {
  // No X server to talk to: Qt's own fatal message must end it with 101.
  const env = { ...ctx.env, DISPLAY: ':99999', QT_QPA_PLATFORM: 'xcb' };
  delete env.QTWEBENGINE_REMOTE_DEBUGGING;
  const run = spawnSync(program, [], { env, encoding: 'utf8', timeout: 60000 });
  assert.equal(run.status, 101, run.stderr);
  assert.match(run.stderr, /fatal: /);
});

test('a render process that cannot start ends the program with its reason and exit code 101', async () => {
  // Every render process the engine starts ends at once: the program tries
  // the page three times, then ends rather than show a page that is dead.
  const env = { ...ctx.env, QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --renderer-cmd-prefix=/bin/false' };
  delete env.QTWEBENGINE_REMOTE_DEBUGGING;
  const run = spawnSync(program, [], { env, encoding: 'utf8', timeout: 60000 });
  assert.equal(run.status, 101, run.stderr);
  // How the engine names each ending varies from try to try (ended
  // abnormally, crashed); that the program tried three times does not.
  assert.equal(
    run.stderr.match(/^the page's render process .+: loading the page again$/gm)?.length,
    2,
    run.stderr,
  );
  assert.match(
    run.stderr,
    /^fatal: the page's render process .+, 3 times in a row without the page loading$/m,
  );
});

const setup = await freshSetup({ withSupport: true });
const { work, dataHome, env, support, logFile } = setup;
const child = startProgram(program, env, logFile);
runSuite('e2e', logFile, async () => {
  const { browser, page } = await connect(setup.debugPort, child);
  ctx = { browser, page, child, support, env, dataHome, work, logFile };
  const tally = await runTests(tests);
  // The program made its data folder, and nothing outside it.
  if (!fs.existsSync(path.join(dataHome, 'com.quorvane.vault'))) {
    tally.failed++;
    console.log('not ok - the data folder was made under XDG_DATA_HOME');
  }
  return tally;
});
