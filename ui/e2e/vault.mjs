// End-to-end tests of the vault screen, the item view and editor and the
// attachments panel, in a program of their own with a fresh data folder:
// node vault.mjs <desktop-e2e>
// With QV_E2E_SHOTS=<folder> it also leaves screenshots of every screen,
// light and dark.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { clipboardText, programArgument, runVaultSuite, sleep } from './harness.mjs';
import { invokeIn, itemRecord, person, timeKeystroke, totp, waitFor, waitGone, waitText } from './page.mjs';

const program = programArgument('vault.mjs');
const shots = process.env.QV_E2E_SHOTS;
const PASSWORD = 'correct horse battery';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let ctx;

const invoke = (name, args) => invokeIn(ctx.page, name, args);

const { locate, click, type } = person(() => ctx.page);

const bodyText = () => ctx.page.evaluate(() => document.body.innerText);
const seeText = (text, timeoutMs) => waitText(ctx.page, text, timeoutMs);
const gone = (text) => waitGone(ctx.page, text);
const listHead = () => ctx.page.evaluate(() => document.querySelector('.list-title')?.textContent ?? '');
const clipboard = () => clipboardText(ctx.display);

async function shot(name) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  await sleep(250);
  await ctx.page.screenshot({ path: path.join(shots, `${name}.png`) });
}

const enterPassword = () => person(() => ctx.page).enterPassword(PASSWORD);

// Through the page, as a person does it: the profile, the password, Unlock.
async function unlock() {
  await click('Primary', { exact: false });
  await enterPassword();
}

const lockAndUnlock = () => person(() => ctx.page).lockAndUnlock(PASSWORD);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) =>
  `${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)})`;

// From the click on Unlock to the frame that shows the first row of a
// vault of `count` items, and to the frame whose counts are whole (the
// list's title with its count: the page shows the first rows before it has
// read the whole list), timed in the page, five times over (on a shared
// machine one round in three or four can stray by 50 ms); beside them
// the key derivation as the program runs it, timed the same way: an
// unlock_vault with a wrong password reads the file and derives the key,
// and stops there. Each round times the derivation just before its unlock,
// and the figure over the derivation is the median of the rounds' own
// differences: the derivation alone swings by 50 ms between phases of a
// busy machine, and a derivation timed apart from its unlock would carry
// that swing into the difference.
//
// Taken with the debugging protocol's network agent off: while it is on, it
// keeps its own copy of every response the page reads, on the page's own
// thread (the 2.2 MB list of 10,000 items among them, about 30 ms), which
// the window of a person using the program never does. It is the agent of
// puppeteer's own session that does it, so that session's is turned off.
async function unlockFigures(count) {
  const agent = ctx.page._client();
  await agent.send('Network.disable');
  try {
    return await unlockFiguresUnobserved(count);
  } finally {
    await agent.send('Network.enable');
  }
}

async function unlockFiguresUnobserved(count) {
  const head = `All items · ${count}`;
  const list = (await invoke('list_items')).value;
  assert.equal(list.length, count);
  const firstTitle = list.find((item) => !item.archived).title;
  const rows = [];
  const whole = [];
  const screens = [];
  const derivation = [];
  for (let round = 0; round < 5; round++) {
    await click('Profile menu');
    await click('Lock app');
    await seeText('Enter your master password to unlock.');
    await type('Master password', PASSWORD);
    derivation.push(
      await ctx.page.evaluate(async () => {
        const start = performance.now();
        await window.__QUORVANE__.invoke('unlock_vault', { password: 'not the password' }).then(
          () => {
            throw new Error('a wrong password unlocked the vault');
          },
          () => {},
        );
        return performance.now() - start;
      }),
    );
    const unlockAt = await locate('Unlock');
    await ctx.page.evaluate(
      (wanted, firstTitle) => {
        window.__qvScreen = undefined;
        let rowSeen = false;
        let resolveRow;
        window.__qvRow = new Promise((resolve) => (resolveRow = resolve));
        window.__qvWhole = new Promise((resolve) => {
          const start = performance.now();
          const check = () => {
            const title = document.querySelector('.list-title')?.textContent;
            if (title !== undefined && window.__qvScreen === undefined)
              window.__qvScreen = performance.now() - start;
            const row = document.querySelector('.row .row-title')?.textContent;
            if (!rowSeen && row === firstTitle) {
              rowSeen = true;
              requestAnimationFrame(() => resolveRow(performance.now() - start));
            }
            if (title === wanted && rowSeen) {
              requestAnimationFrame(() => resolve(performance.now() - start));
            } else requestAnimationFrame(check);
          };
          document.addEventListener('click', () => requestAnimationFrame(check), {
            once: true,
            capture: true,
          });
        });
      },
      head,
      firstTitle,
    );
    await ctx.page.mouse.click(unlockAt.x, unlockAt.y);
    whole.push(await ctx.page.evaluate(() => window.__qvWhole));
    rows.push(await ctx.page.evaluate(() => window.__qvRow));
    screens.push(await ctx.page.evaluate(() => window.__qvScreen));
  }
  const over = (figures) => median(figures.map((ms, round) => ms - derivation[round])).toFixed(0);
  return {
    painted: median(rows),
    whole: median(whole),
    line:
      `unlock to the first row painted ${spread(rows)}, to the counts whole ${spread(whole)}, ` +
      `key derivation (a wrong password) ${spread(derivation)}, over the derivation ${over(rows)} ms ` +
      `(the counts ${over(whole)} ms); the vault screen (empty) stood ${spread(screens)} after the click`,
  };
}

async function newLogin(title, fields = {}) {
  await click('Add item');
  await seeText('New item');
  await type('Title', title);
  for (const [label, value] of Object.entries(fields)) await type(label, value);
  await click('Save');
  await seeText('Saved');
  await waitFor(
    () => ctx.page.evaluate((t) => document.querySelector('.item-title')?.textContent === t, title),
    `the view of ${title}`,
  );
}

test('save a login and see it; a copied password leaves the clipboard after 25 s', async () => {
  const { page } = ctx;
  await unlock();
  await seeText('It’s empty right now.');
  await seeText('Quorvane Vault v0.3.7');
  await shot('dashboard-empty');
  await click('Add item');
  await type('Title', 'GitHub');
  await type('Username or email', 'octo@example.com');
  await seeText('Suggested strong password');
  await shot('editor-new');
  await click('Use');
  await gone('Suggested strong password');
  const password = await page.evaluate(() => document.getElementById('item-password').value);
  assert.equal(password.length, 20);
  await type('Website', 'github.com');
  await click('Save');
  await seeText('Saved');
  await seeText('Encrypted locally');
  const view = await bodyText();
  for (const text of ['GitHub', 'Login', 'Username', 'octo@example.com', '••••••••••••', 'Updated '])
    assert.ok(view.includes(text), text);
  assert.ok(!view.includes(password));
  await shot('item-view');
  await click('Show Password');
  await seeText(password);
  await click('Copy Password');
  await seeText('Password copied — clipboard clears in 25s');
  assert.equal(clipboard(), password);
  await sleep(25500);
  assert.equal(clipboard(), '');
  await lockAndUnlock();
  assert.equal(await listHead(), 'All items · 1');
});

test('search, filters and the archive', async () => {
  await newLogin('Gitea');
  await click('Add item');
  await page().select('select', 'card');
  await type('Title', 'Visa');
  await click('Save');
  await seeText('Saved');
  await type('Search vault', 'git');
  await waitFor(async () => (await listHead()) === 'All items · 2', 'two results');
  await type('Search vault', 'zzz');
  await seeText('No items here yet.');
  await type('Search vault', '');
  await click('GitHub', { exact: false });
  await seeText('Encrypted locally');
  await click('Archive');
  await seeText('Archived — moved to Archive');
  await click('Archive', { exact: false });
  await waitFor(async () => (await listHead()) === 'Archive · 1', 'the archive');
  await type('Search vault', 'GIT');
  await waitFor(async () => (await listHead()) === 'Archive · 1', 'the archived GitHub only');
  await click('GitHub', { exact: false });
  await click('Restore');
  await seeText('Restored to your vault');
  await type('Search vault', '');
  const cards = await ctx.page.evaluate(
    () =>
      [...document.querySelectorAll('.side-entry')]
        .find((b) => b.querySelector('.side-label')?.textContent === 'Cards')
        ?.querySelector('.side-count')?.textContent,
  );
  assert.equal(cards, '1');
  await click('All items', { exact: false });
  await shot('list');
});

const page = () => ctx.page;

test('the generator', async () => {
  await click('GitHub', { exact: false });
  await click('Edit');
  await click('Generator options');
  await shot('editor-generator');
  await ctx.page.evaluate(() => {
    const slider = document.querySelector('input[type=range]');
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    set.call(slider, '32');
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  });
  const pw = () => ctx.page.evaluate(() => document.getElementById('item-password').value);
  await waitFor(async () => (await pw()).length === 32, 'a 32-character password');
  for (const label of ['Upper', 'Lower', 'Symbols']) await click(label, { role: 'field' });
  assert.match(await pw(), /^[2-9]{32}$/);
  await click('Cancel');
  await click('Dashboard');
  await click('Generate');
  await seeText('Password copied — clipboard clears in 25s');
  const copied = clipboard();
  assert.match(
    copied,
    /^[ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!@#$%^&*()\-_=+[\]{};:,.?]{20}$/,
  );
  await shot('dashboard');
});

test('attachments through the dialog seam', async () => {
  const dir = path.join(ctx.work, 'files');
  fs.mkdirSync(dir);
  const pdf = path.join(dir, 'scan.PDF');
  fs.writeFileSync(pdf, crypto.randomBytes(1536));
  const jpeg = path.join(dir, 'photo.JPEG');
  // A 1×1 JPEG is enough for a thumbnail.
  fs.writeFileSync(
    jpeg,
    Buffer.from(
      '/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=',
      'base64',
    ),
  );
  const big = path.join(dir, 'big.bin');
  fs.writeFileSync(big, Buffer.alloc(15728641));
  await click('GitHub', { exact: false });
  await seeText('Attachments');
  assert.equal((await bodyText()).split('No files yet').length - 1, 2);

  // The webview's own prompt box is a native window here, out of the
  // debugging protocol's reach: the page's prompt is answered in its place.
  await ctx.page.evaluate(() => {
    window.__prompts = [];
    const answers = ['', 'Taxes', ''];
    window.prompt = (message, value) => {
      window.__prompts.push([message, value]);
      return answers.shift();
    };
  });
  await invoke('test.dialog_answers', { answers: [pdf] });
  await click('Add file');
  await seeText('Attachment added');
  await seeText('2 KB');
  await invoke('test.dialog_answers', { answers: [jpeg] });
  await click('Add file');
  await waitFor(
    () => ctx.page.evaluate(() => document.querySelectorAll('.att-card').length === 2),
    'the second card',
  );
  await waitFor(
    () =>
      ctx.page.evaluate(() => document.querySelector('img.thumb')?.src.startsWith('data:image/jpeg;base64,')),
    'the thumbnail',
  );
  assert.deepEqual(
    await ctx.page.evaluate(() => [...document.querySelectorAll('.att-category')].map((h) => h.textContent)),
    ['Documents', 'Images', 'Taxes'],
  );
  await invoke('test.dialog_answers', { answers: [big] });
  await click('Add file');
  await seeText('That file is over the 15 MB attachment limit.');
  const prompts = await ctx.page.evaluate(() => window.__prompts);
  assert.deepEqual(
    prompts.map((p) => p[1]),
    ['Documents', 'Images', 'Documents'],
  );
  assert.equal(prompts[0][0], 'Folder for this file (Documents, Images, or a new name):');
  await shot('attachments');

  const out = path.join(dir, 'out.pdf');
  await invoke('test.dialog_answers', { answers: [out] });
  await click('Download scan.PDF');
  await seeText('Saved');
  assert.deepEqual(fs.readFileSync(out), fs.readFileSync(pdf));
  await invoke('test.dialog_answers', { answers: [true] });
  await click('Remove scan.PDF');
  await waitFor(
    () => ctx.page.evaluate(() => !document.body.innerText.includes('scan.PDF')),
    'the card to go',
  );
});

test('a one-time code on an item', async () => {
  await click('GitHub', { exact: false });
  await click('Edit');
  await type('TOTP secret or otpauth:// URI', 'JBSWY3DPEHPK3PXP');
  await click('Save');
  await seeText('One-time code (TOTP)');
  const read = () =>
    ctx.page.evaluate(() => ({
      code: document.querySelector('.totp-code')?.textContent,
      ring: document.querySelector('.ring')?.getAttribute('title'),
      at: Date.now(),
    }));
  const shown = await waitFor(
    async () => {
      const r = await read();
      // Away from a period's edge, so the code cannot turn between the reads.
      return r.code && Number(r.ring.split('s')[0]) > 2 ? r : null;
    },
    'a code away from its period edge',
    5000,
  );
  assert.match(shown.ring, /^\d+s remaining$/);
  const code = totp('JBSWY3DPEHPK3PXP', shown.at);
  assert.equal(shown.code, `${code.slice(0, 3)} ${code.slice(3)}`);
  await shot('item-totp');
  await click('Copy code');
  await seeText('One-time code copied — clipboard clears in 25s');
  assert.equal(clipboard(), code);

  await click('Edit');
  await type('TOTP secret or otpauth:// URI', 'otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=8&period=60');
  await click('Save');
  await waitFor(async () => /^\d{8}$/.test((await read()).code ?? ''), 'an 8-digit code');
});

test('folders, multiple selection, the bulk move and removal', async () => {
  await click('Add folder');
  await type('Folder name', 'Work');
  await click('Add');
  await seeText('Folder added');
  await click('All items', { exact: false });
  await click('Select multiple');
  await click('GitHub', { exact: false });
  await click('Gitea', { exact: false });
  await seeText('2 selected');
  await shot('bulk-select');
  const target = await ctx.page.evaluate(
    () => [...document.querySelectorAll('.bulk-bar option')].find((o) => o.textContent === 'Work').value,
  );
  await ctx.page.select('.bulk-bar select', target);
  await seeText('Moved 2 items to Work');
  await click('Work', { exact: false });
  await waitFor(async () => (await listHead()) === 'Work · 2', 'Work holding two');
  await click('Add item');
  assert.equal(
    await ctx.page.evaluate(
      (t) => [...document.querySelectorAll('select')].find((s) => s.value === t) !== undefined,
      target,
    ),
    true,
  );
  await click('Cancel');
  await ctx.page.hover('.side-editable');
  await click('Remove Work');
  await seeText('Remove this folder?');
  await seeText(
    '"Work" contains 2 items. The items won\'t be deleted — they move to None (passwords are kept).',
  );
  await shot('remove-folder');
  await click('Remove', { role: 'button' });
  await seeText('Removed — items moved to None');
  await waitFor(async () => (await listHead()) === 'All items · 3', 'the filter back on all items');
});

// A screen in both themes, without storing a choice.
async function shotThemes(name) {
  if (!shots) return;
  for (const theme of ['dark', 'light']) {
    await ctx.page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await shot(`${name}-${theme}`);
  }
  await ctx.page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
}

// A long dialog scrolls its body; a control below the fold is brought up
// first with the wheel, as a person scrolls to it (a scroll made by script
// is not seen by the window's hit test at once).
async function scrollDialog() {
  const box = await ctx.page.evaluate(() => {
    const r = document.querySelector('[role=dialog] .modal-body').getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await ctx.page.mouse.move(box.x, box.y);
  await ctx.page.mouse.wheel({ deltaY: 2000 });
  await waitFor(
    () =>
      ctx.page.evaluate(() => {
        const body = document.querySelector('[role=dialog] .modal-body');
        return body.scrollTop + body.clientHeight >= body.scrollHeight - 1;
      }),
    'the dialog scrolled to its end',
  );
  await sleep(150);
}

const menu = async (entry) => {
  await click('Profile menu');
  await click(entry);
};

test('pair a phone, remove it, and regenerate the Emergency Kit', async () => {
  await menu('Pair phone & devices');
  await seeText('Phone sync & devices');
  await type('Phone name', '');
  await click('Show QR');
  const code = await waitFor(
    () => ctx.page.evaluate(() => document.querySelector('.sync-code code')?.textContent),
    'the pairing code',
  );
  assert.match(code, /^quorvane-pair:\d+\.\d+\.\d+\.\d+:8788:[0-9a-f]{64}:[0-9a-f]{64}:.+$/);
  const qr = await waitFor(
    () =>
      ctx.page.evaluate(() => {
        const img = document.querySelector('img[alt="Pairing QR code"]');
        return img && { src: img.getAttribute('src').slice(0, 22), w: img.width, h: img.height };
      }),
    'the QR',
  );
  assert.deepEqual(qr, { src: 'data:image/png;base64,', w: 220, h: 220 });
  // The empty name is the program's "My phone", listed before any phone came.
  await seeText('Paired phones');
  await seeText('not synced yet');
  const rows = () =>
    ctx.page.evaluate(() =>
      [...document.querySelectorAll('.sync-device')].map((li) => li.innerText.replace(/\s+/g, ' ').trim()),
    );
  assert.deepEqual(await rows(), ['My phone not synced yet']);
  await click('Copy pairing code');
  await seeText('Pairing code copied. Clipboard clears in 25s.');
  assert.equal(clipboard(), code);
  await shotThemes('phone-paired');
  await scrollDialog();
  await shotThemes('phone-paired-list');

  await invoke('test.dialog_answers', { answers: [true] });
  await click('Wipe My phone');
  await seeText("Wipe scheduled — it clears on the phone's next sync.");
  await waitFor(async () => (await rows())[0] === 'My phone wipe pending', 'the wipe to be listed');
  await shotThemes('phone-wiped');

  await invoke('test.dialog_answers', { answers: [false, true] });
  await click('Remove My phone');
  await sleep(300);
  assert.equal((await invoke('list_devices')).value.length, 1, 'Cancel removes nothing');
  await click('Remove My phone');
  await seeText('Device removed.');
  await gone('Paired phones');
  assert.deepEqual((await invoke('list_devices')).value, []);

  await invoke('test.dialog_answers', { answers: [true] });
  await scrollDialog();
  await click('Regenerate Emergency Kit');
  await seeText(
    "New Emergency Kit created. Save it now — it won't be shown again, and the old one no longer works.",
  );
  const kit = await ctx.page.evaluate(() => document.querySelector('.sync-kit code')?.textContent);
  assert.match(kit, /^[A-Z2-7]{4}(-[A-Z2-7]{4}){12}$/);
  assert.equal((await invoke('check_recovery_key', { recoveryKey: kit })).value, true);
  await shotThemes('phone-kit');
  await click('Close');
  await gone('Phone sync & devices');
});

test('settings: a sidebar section and browser integration take effect on OK only', async () => {
  const integration = (await invoke('bridge_status')).value;
  await menu('Settings');
  await seeText('Allow browser extensions to autofill');
  await shotThemes('settings');
  await click('Favorites', { role: 'text' });
  await scrollDialog();
  await click('Allow browser extensions to autofill', { role: 'text' });
  await ctx.page.select('.settings select', 'light');
  await shot('settings-light-swatches');
  await click('OK');
  await gone('Allow browser extensions to autofill');
  const sidebar = () => ctx.page.evaluate(() => document.querySelector('.sidebar').innerText);
  assert.doesNotMatch(await sidebar(), /Favorites/);
  const prefs = await ctx.page.evaluate(() => JSON.parse(localStorage.getItem('quorvane-prefs')));
  assert.equal(prefs.showFavorites, false);
  assert.equal(await ctx.page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');
  await waitFor(async () => (await invoke('bridge_status')).value === !integration, 'the switch to turn');

  // Back as it was; a Cancel in between changes nothing.
  await menu('Settings');
  await click('Favorites', { role: 'text' });
  await click('Cancel');
  assert.doesNotMatch(await sidebar(), /Favorites/);
  await menu('Settings');
  await click('Favorites', { role: 'text' });
  await scrollDialog();
  await click('Allow browser extensions to autofill', { role: 'text' });
  await ctx.page.select('.settings select', 'dark');
  await click('OK');
  await waitFor(async () => /Favorites/.test(await sidebar()), 'Favorites back on the sidebar');
  await waitFor(async () => (await invoke('bridge_status')).value === integration, 'the switch to turn back');
});

test('the authenticator: a wrong code, the right one, the code step at unlock, and off', async () => {
  await menu('Authenticator (2FA)');
  await seeText('Enable Authenticator');
  await scrollDialog();
  const secret = await ctx.page.evaluate(() => document.querySelector('.auth-secret').textContent);
  assert.match(secret, /^[A-Z2-7]{32}$/);
  await waitFor(
    () => ctx.page.evaluate(() => document.querySelector('img[alt="Authenticator QR code"]')?.width === 188),
    'the QR',
  );
  const right = totp(secret);
  await type('6-digit code', String((Number(right) + 1) % 1e6).padStart(6, '0'));
  await click('Enable Authenticator');
  await seeText("That code didn't match. Check your Authenticator and try again.");
  await shotThemes('authenticator-off');
  await type('6-digit code', totp(secret));
  await click('Enable Authenticator');
  await seeText('Authenticator enabled');
  await gone('Enable Authenticator');

  await menu('Lock app');
  await seeText('Enter your Authenticator code to continue.');
  await type('Authenticator code', totp(secret));
  await click('Verify');
  await enterPassword();

  await menu('Authenticator (2FA)');
  await seeText("Authenticator is on — you'll be asked for a code when unlocking.");
  await shotThemes('authenticator-on');
  await click('Turn off Authenticator');
  await seeText('Authenticator turned off');
  await lockAndUnlock();
});

test('the screens in the light theme', async () => {
  if (!shots) return;
  await click('Switch to light theme');
  await click('GitHub', { exact: false });
  await shot('light-item-view');
  await click('Edit');
  await click('Generator options');
  await shot('light-editor');
  await click('Cancel');
  await click('Dashboard');
  await shot('light-dashboard');
  await click('Profile menu');
  await shot('light-menu');
  await ctx.page.keyboard.press('Escape');
  await click('Switch to dark theme');
});

test('10,000 items: unlock to the list painted, and one search keystroke', async () => {
  const items = Array.from({ length: 9997 }, (_, i) =>
    itemRecord({
      kind: i % 7 === 0 ? 'card' : 'login',
      title: `Site ${String(i).padStart(5, '0')}`,
      username: `user${i}@example.com`,
      password: `pw-${i}-x`,
      url: `https://site${i}.example.com`,
      favorite: i % 11 === 0,
    }),
  );
  const stored = await invoke('commit_import', { items });
  assert.deepEqual(stored, { ok: true, value: 9997 });
  const unlocks = await unlockFigures(10000);
  const unlockMs = unlocks.whole;
  const rows = await ctx.page.evaluate(() => document.querySelectorAll('.row').length);
  assert.ok(rows < 60, `only the rows in view are drawn (${rows})`);
  await shot('list-10000');

  await click('Search vault', { role: 'field' });
  const keystrokes = [];
  for (const key of ['9', '9', '9'])
    keystrokes.push(await timeKeystroke(ctx.page, 'input[type=search]', key));
  const parts = await ctx.page.evaluate(async (password) => {
    const u0 = performance.now();
    await window.__QUORVANE__.invoke('unlock_vault', { password });
    const unlockCommand = performance.now() - u0;
    const t0 = performance.now();
    const list = await window.__QUORVANE__.invoke('list_items', {});
    const t1 = performance.now();
    const input = document.querySelector('input[type=search]');
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    set.call(input, input.value + '1');
    const t2 = performance.now();
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => setTimeout(r, 0));
    const t3 = performance.now();
    set.call(input, input.value.slice(0, -1));
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => setTimeout(r, 0));
    return { unlockCommand, listItems: t1 - t0, count: list.length, renderJs: t3 - t2 };
  }, PASSWORD);
  console.log(
    `# of which: unlock_vault ${parts.unlockCommand.toFixed(0)} ms, list_items ${parts.listItems.toFixed(0)} ms for ${parts.count}; search render (script only) ${parts.renderJs.toFixed(1)} ms`,
  );
  const expected = items.filter((i) =>
    [i.title, i.username, i.url].some((f) => f.toLowerCase().includes('999')),
  ).length;
  assert.equal(await listHead(), `All items · ${expected}`);
  console.log(
    `# 10,000 items: unlock to list painted ${unlockMs.toFixed(0)} ms; search keystrokes ${keystrokes.map((k) => k.toFixed(1)).join(', ')} ms (rows in the document: ${rows})`,
  );
  console.log(`# 10,000 items: ${unlocks.line}`);
});

test('at 10,000 items the arrows move the list selection, one keystroke at a time', async () => {
  await type('Search vault', '');
  await waitFor(async () => (await listHead()) === 'All items · 10000', 'the whole list');
  await ctx.page.evaluate(() => document.querySelector('.row[tabindex="0"]').focus());
  const selectedTitle = () =>
    ctx.page.evaluate(() => document.querySelector('.row.is-selected .row-title')?.textContent ?? '');
  const focusedTitle = () =>
    ctx.page.evaluate(() => document.activeElement?.querySelector('.row-title')?.textContent ?? '');
  // From keydown to the frame after the view shows the item the key reached.
  const step = async (key) => {
    await ctx.page.evaluate(() => {
      window.__qvStep = new Promise((resolve) => {
        let start = 0;
        document.addEventListener('keydown', () => (start = performance.now()), {
          once: true,
          capture: true,
        });
        const before = document.querySelector('.item-title')?.textContent;
        const check = () => {
          const now = document.querySelector('.row.is-selected .row-title')?.textContent;
          if (start && now && now === document.querySelector('.item-title')?.textContent && now !== before)
            requestAnimationFrame(() => resolve(performance.now() - start));
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      });
    });
    await ctx.page.keyboard.press(key);
    return ctx.page.evaluate(() => window.__qvStep);
  };
  const times = [];
  times.push(await step('ArrowDown'));
  const second = await focusedTitle();
  times.push(await step('ArrowDown'));
  times.push(await step('ArrowUp'));
  assert.equal(await selectedTitle(), second);
  times.push(await step('End'));
  assert.equal(await focusedTitle(), await selectedTitle());
  const last = await selectedTitle();
  times.push(await step('Home'));
  const first = await selectedTitle();
  assert.notEqual(first, last);
  // Only the rows in view are drawn also after a jump to either end.
  assert.ok((await ctx.page.evaluate(() => document.querySelectorAll('.row').length)) < 60);
  console.log(`# 10,000 items: arrow keys to the item shown ${times.map((t) => t.toFixed(1)).join(', ')} ms`);
  // The list is one Tab stop: Tab leaves it for the next control.
  await ctx.page.keyboard.press('Tab');
  assert.equal(await ctx.page.evaluate(() => !!document.activeElement?.closest('.rows')), false);
});

test('a revealed password does not follow to the next item', async () => {
  await newLogin('Reveal one', { Password: 'first-secret-1' });
  await newLogin('Reveal two', { Password: 'second-secret-2' });
  await click('Show Password');
  await seeText('second-secret-2');
  await type('Search vault', 'Reveal');
  await click('Reveal one', { exact: false });
  await waitFor(
    () => ctx.page.evaluate(() => document.querySelector('.item-title')?.textContent === 'Reveal one'),
    'the view of Reveal one',
  );
  const view = await bodyText();
  assert.ok(!view.includes('first-secret-1') && !view.includes('second-secret-2'));
  assert.ok(view.includes('••••••••••••'));
  assert.ok(await locate('Show Password'));
});

test('Delete asks first, and Cancel keeps the item', async () => {
  await click('Reveal one', { exact: false });
  await click('Edit');
  // The editor's last row, under the fold of a small window; scrolled to
  // once the editor has put the focus on its title (which scrolls back).
  const toDelete = async () => {
    await waitFor(
      () => ctx.page.evaluate(() => document.activeElement?.closest('.detail form') != null),
      'the editor with the focus',
    );
    await ctx.page.evaluate(() => document.querySelector('.danger-zone').scrollIntoView());
  };
  await toDelete();
  await click('Delete item');
  await seeText('Delete 1 login?');
  await seeText('This login will be permanently deleted from this device.');
  await shot('delete-question');
  // The question starts on Cancel, so Enter alone keeps the item too.
  assert.equal(await ctx.page.evaluate(() => document.activeElement?.textContent), 'Cancel');
  await click('Cancel');
  await gone('Delete 1 login?');
  assert.ok((await invoke('list_items')).value.some((i) => i.title === 'Reveal one'));
  await seeText('Edit item');
  await toDelete();
  await click('Delete item');
  await click('Delete');
  await seeText('Deleted');
  assert.ok(!(await invoke('list_items')).value.some((i) => i.title === 'Reveal one'));
  await type('Search vault', '');
});

test('Tab and Shift+Tab never leave an open dialog, and the focus comes back after it', async () => {
  await click('Profile menu');
  await click('Settings');
  await seeText('Get the browser extension');
  const inDialog = () =>
    ctx.page.evaluate(() => {
      const dialogs = document.querySelectorAll('[role=dialog]');
      const top = dialogs[dialogs.length - 1];
      const el = document.activeElement;
      const box = el?.getBoundingClientRect();
      return { inside: !!top && top.contains(el), drawn: !!box && box.width > 0 && box.height > 0 };
    });
  for (const shift of [false, true]) {
    if (shift) await ctx.page.keyboard.down('Shift');
    for (let i = 0; i < 45; i++) {
      await ctx.page.keyboard.press('Tab');
      assert.deepEqual(
        await inDialog(),
        { inside: true, drawn: true },
        `${shift ? 'Shift+' : ''}Tab ${i + 1}`,
      );
    }
    if (shift) await ctx.page.keyboard.up('Shift');
  }
  await ctx.page.keyboard.press('Escape');
  await gone('Get the browser extension');
  assert.equal(
    await ctx.page.evaluate(() => document.activeElement?.getAttribute('aria-label')),
    'Profile menu',
  );
});

test('100,000 items: unlock to the first row painted', async () => {
  const before = (await invoke('list_items')).value.length;
  const more = 100000 - before;
  // In a few imports, so that no one request is very large.
  for (let from = 0; from < more; from += 30000) {
    const items = Array.from({ length: Math.min(30000, more - from) }, (_, k) =>
      itemRecord({
        title: `Bulk ${String(from + k).padStart(6, '0')}`,
        username: `bulk${from + k}@example.com`,
        password: `bulk-${from + k}-pw`,
        url: `https://bulk${from + k}.example.org/login`,
      }),
    );
    assert.deepEqual(await invoke('commit_import', { items }), { ok: true, value: items.length });
  }
  const unlocks = await unlockFigures(100000);
  console.log(`# 100,000 items: ${unlocks.line}`);
});

runVaultSuite({
  label: 'e2e vault',
  program,
  password: PASSWORD,
  tests,
  onReady: (c) => (ctx = c),
  onFailure: (n) => shot(`failed-${n}`),
});
