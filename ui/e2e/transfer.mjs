// End-to-end tests of password health, duplicate logins, import and export,
// in a program of their own with a fresh data folder:
// node transfer.mjs <desktop-e2e>
// Files are chosen through the program's dialog seam. With
// QV_E2E_SHOTS=<folder> it also leaves screenshots of every dialog, dark and
// light.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { clipboardText, programArgument, runVaultSuite, sleep } from './harness.mjs';
import { invokeIn, person, timeKeystroke, waitFor, waitGone, waitText } from './page.mjs';

const program = programArgument('transfer.mjs');
const shots = process.env.QV_E2E_SHOTS;
const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures');
const PASSWORD = 'correct horse battery';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let ctx;

const { locate, click, type } = person(() => ctx.page);
const invoke = async (name, args) => {
  const answer = await invokeIn(ctx.page, name, args);
  assert.equal(answer.ok, true, `${name}: ${JSON.stringify(answer.error)}`);
  return answer.value;
};
const seeText = (text, timeoutMs) => waitText(ctx.page, text, timeoutMs);
const gone = (text) => waitGone(ctx.page, text);
const evaluate = (fn, ...args) => ctx.page.evaluate(fn, ...args);
const dialogNamed = (name) =>
  waitFor(
    () => evaluate((n) => !!document.querySelector(`[role=dialog][aria-label="${n}"]`), name),
    `the dialog ${name}`,
    20000,
  );
const noDialog = (name) =>
  waitFor(
    () => evaluate((n) => !document.querySelector(`[role=dialog][aria-label="${n}"]`), name),
    `the dialog ${name} to close`,
  );
const dialogText = (name) =>
  evaluate((n) => document.querySelector(`[role=dialog][aria-label="${n}"]`)?.innerText ?? '', name);
const clipboard = () => clipboardText(ctx.display);
const chooseFile = (file) => invoke('test.dialog_answers', { answers: [file] });
const selectIn = (label, optionText) =>
  evaluate(
    (l, t) => {
      const select = document.querySelector(`select[aria-label="${l}"]`);
      select.value = [...select.options].find((o) => o.textContent === t).value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    },
    label,
    optionText,
  );

async function shot(name) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  for (const theme of ['dark', 'light']) {
    await evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await sleep(300);
    await ctx.page.screenshot({ path: path.join(shots, `transfer-${name}-${theme}.png`) });
  }
  await evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
}

const enterPassword = () => person(() => ctx.page).enterPassword(PASSWORD);
// Items stored behind the page's back are listed after a lock and unlock.
const relist = () => person(() => ctx.page).lockAndUnlock(PASSWORD);

// A login record; the fields left out take their defaults in the program.
const login = (title, over = {}) => ({ kind: 'login', title, ...over });
const store = (record) => invoke('save_item', { id: null, record });

async function clearVault() {
  for (const item of await invoke('list_items')) await invoke('delete_item', { id: item.id });
}

// Every stored record by title, with the fields an import fills.
async function storedByTitle() {
  const out = {};
  for (const item of await invoke('list_items')) {
    const r = await invoke('get_item', { id: item.id });
    out[r.title] = {
      kind: r.kind,
      username: r.username,
      password: r.password,
      url: r.url,
      notes: r.notes,
      totp: r.totp,
      custom: r.custom,
      favorite: r.favorite,
      folder: r.folder,
    };
  }
  return out;
}

// Through the whole page: the import and export screen, the open dialog,
// the review, and its import button; answers the count confirmed.
async function importThroughPage(file, { expectRows } = {}) {
  await click('Profile menu');
  await click('Import', { role: 'button' });
  await dialogNamed('Import and export');
  await chooseFile(file);
  await click('Import a file', { exact: false });
  await dialogNamed('Review import');
  if (expectRows !== undefined) await seeText(`Review import — ${expectRows} detected`);
  const label = await waitFor(
    () =>
      evaluate(() =>
        [...document.querySelectorAll('[role=dialog] button')]
          .map((b) => b.textContent.trim())
          .find((t) => /^Import \d+$/.test(t)),
      ),
    'the import button',
  );
  await click(label);
  await dialogNamed('Imported');
  const message = await dialogText('Imported');
  await click('Done');
  await noDialog('Imported');
  return message;
}

test('password health: empty, then a weak and two reused passwords, and the way to an issue', async () => {
  await click('Primary', { exact: false });
  await enterPassword();
  await click('Password health');
  await dialogNamed('Password health');
  await seeText('No passwords to check yet.');
  await seeText('Checked entirely on this device — no password ever leaves it.');
  await ctx.page.keyboard.press('Escape');
  await noDialog('Password health');

  await store(login('Bank', { password: 'abc12345' }));
  await store(login('Mail', { password: 'Correct-Horse-Battery-42!' }));
  await store(login('Shop', { password: 'Correct-Horse-Battery-42!' }));
  await relist();
  await click('Password health');
  await seeText('Reused');
  const cards = await evaluate(() =>
    [...document.querySelectorAll('.health-card')].map((c) => c.innerText.split('\n').join(' ')),
  );
  assert.deepEqual(cards, ['0 Strong', '1 Weak', '2 Reused']);
  const issues = await evaluate(() =>
    [...document.querySelectorAll('.health-issue')].map((b) => b.textContent),
  );
  assert.deepEqual(issues, ['Bank Weak', 'Mail Reused', 'Shop Reused']);
  await shot('health');
  await click('Bank Weak');
  await noDialog('Password health');
  await waitFor(
    () => evaluate(() => document.querySelector('.item-title')?.textContent === 'Bank'),
    "Bank's view",
  );
});

test('duplicate logins: keep newest and archive, delete one from its details, copy a password, edit and come back', async () => {
  await clearVault();
  await store(login('Example (old)', { url: 'example.com', username: 'me', password: 'other-Pass-2' }));
  // Whole seconds tell the copies' ages apart.
  await sleep(1100);
  await store(
    login('Example', { url: 'https://www.example.com/login', username: 'me', password: 'first-Pass-1' }),
  );
  await store(login('Unrelated', { url: 'https://other.example.org', password: 'x' }));
  await relist();
  await click('Check duplicate logins');
  await dialogNamed('Duplicate logins');
  await seeText('1 site with more than one login (2 entries)');
  const head = await evaluate(() => document.querySelector('.dupe-head')?.innerText);
  assert.match(head, /example\.com/);
  assert.match(head, /2 logins/);
  assert.match(head, /passwords differ/);
  await shot('duplicates');
  await click('Keep newest — select the rest');
  await seeText('1 of 2 selected');
  assert.equal(
    await evaluate(() => document.querySelector('[aria-label="Select Example (old)"]').checked),
    true,
    'the older copy is the one ticked',
  );
  await click('Archive (1)');
  await seeText('Archived 1 login');
  await seeText('No duplicate logins found — every account is stored once.');
  await shot('duplicates-none');
  await ctx.page.keyboard.press('Escape');
  await noDialog('Duplicate logins');

  await store(
    login('Example (copy)', { url: 'http://example.com/', username: 'me2', password: 'copy-Pass-3xyz' }),
  );
  await relist();
  await click('Check duplicate logins');
  await seeText('1 site with more than one login (2 entries)');
  // The details of the copy: its password masked until revealed, copied to
  // the clipboard and gone from it 25 s later.
  const rows = await evaluate(() =>
    [...document.querySelectorAll('.dupe-title .ellipsis')].map((t) => t.textContent),
  );
  const copyAt = rows.indexOf('Example (copy)');
  const detailButtons = await ctx.page.$$('button[aria-label="View details"]');
  await detailButtons[copyAt].click();
  await seeText('Grouped with the other login here');
  await waitFor(
    () => evaluate(() => document.body.innerText.includes('••••••••••••••')),
    'the masked password',
  );
  await click('Reveal password');
  await seeText('copy-Pass-3xyz');
  await shot('duplicates-details');
  await click('Copy password');
  await seeText('Password copied — clipboard clears in 25s');
  assert.equal(clipboard(), 'copy-Pass-3xyz');
  const copiedAt = Date.now();

  await click('Delete this');
  await dialogNamed('Delete 1 login?');
  assert.match(
    await dialogText('Delete 1 login?'),
    /This login will be permanently deleted from this device\./,
  );
  await shot('duplicates-delete');
  // Escape answers the question only: the duplicates stay open.
  await ctx.page.keyboard.press('Escape');
  await noDialog('Delete 1 login?');
  await dialogNamed('Duplicate logins');
  await click('Delete this');
  await dialogNamed('Delete 1 login?');
  await click('Delete');
  await seeText('Deleted 1 login');
  await seeText('No duplicate logins found');
  await ctx.page.keyboard.press('Escape');

  // Open in editor, cancel: back on the dashboard with the duplicates open.
  await store(login('Example (again)', { url: 'example.com', password: 'again-Pass-4' }));
  await relist();
  await click('Check duplicate logins');
  await seeText('1 site with more than one login (2 entries)');
  await click('Open in editor');
  await seeText('Edit item');
  await noDialog('Duplicate logins');
  await click('Cancel');
  await dialogNamed('Duplicate logins');
  await seeText('at a Glance');
  await ctx.page.keyboard.press('Escape');

  await sleep(Math.max(0, copiedAt + 25_500 - Date.now()));
  assert.equal(clipboard(), '', 'the copied password is cleared');
});

test('a refused check says so and can be tried again; a refused bulk archive stops and keeps the selection', async () => {
  // Locked behind the page's back, every command answers "Vault is locked."
  const unlockAgain = () => invoke('unlock_vault', { password: PASSWORD });
  await invoke('lock_vault');
  try {
    await click('Password health');
    await dialogNamed('Password health');
    await seeText('Vault is locked.');
    assert.ok(!(await dialogText('Password health')).includes('Analyzing…'));
    await shot('health-failed');
    await unlockAgain();
    await click('Try again');
    await seeText('Strong');
    await ctx.page.keyboard.press('Escape');
    await noDialog('Password health');

    await invoke('lock_vault');
    await click('Check duplicate logins');
    await dialogNamed('Duplicate logins');
    await seeText('Vault is locked.');
    assert.ok(!(await dialogText('Duplicate logins')).includes('No duplicate logins found'));
    await shot('duplicates-failed');
    await unlockAgain();
    await click('Try again');
    await seeText('1 site with more than one login (2 entries)');
    await click('Select all', { role: 'field' });
    await seeText('2 of 2 selected');
    await invoke('lock_vault');
    await click('Archive (2)');
    await seeText('Archived 0 of 2 logins, then stopped: Vault is locked.');
    await seeText('2 of 2 selected');
    await shot('duplicates-stopped');
  } finally {
    await unlockAgain();
  }
  // The list was kept through the refused reload; the next reload has it.
  await click('Archive (2)');
  await seeText('Archived 2 logins');
  await seeText('No duplicate logins found');
  await ctx.page.keyboard.press('Escape');
  await noDialog('Duplicate logins');
});

test('a CSV import with review and assignment', async () => {
  await clearVault();
  await relist();
  const csv = path.join(ctx.work, 'three.csv');
  fs.writeFileSync(
    csv,
    'name,url,username,password,notes,cardholder,card number,cvv\n' +
      'GitHub,https://github.com,octo@example.com,gh-Secret-99,,,,\n' +
      'Visa,,,,,Alice Example,4111111111111111,123\n' +
      'Wifi,,,,"SSID home, key 12345678",,,\n',
  );
  await click('Add folder');
  await type('Folder name', 'Work');
  await click('Add');
  await seeText('Folder added');

  await click('Profile menu');
  await click('Import', { role: 'button' });
  await dialogNamed('Import and export');
  await shot('import-export');
  await chooseFile(csv);
  await click('Import a file', { exact: false });
  await dialogNamed('Review import');
  await seeText('Review import — 3 detected');
  const kinds = await evaluate(() =>
    [...document.querySelectorAll('select[aria-label="Kind"] option')].map((o) => o.textContent),
  );
  assert.deepEqual(kinds, ['All (3)', 'Login (1)', 'Card (1)', 'Note (1)', 'Identity (0)']);
  await click('Include Wifi', { role: 'field' });
  await seeText('2 of 3 selected');
  await selectIn('Assign shown to', 'Work');
  await seeText(' · default target: Work');
  await click('Assign shown (3)');
  await shot('review');
  // One key never throws the review away: Escape asks first, and Escape
  // again answers only the question.
  await ctx.page.keyboard.press('Escape');
  await dialogNamed('Discard this import?');
  await shot('review-discard');
  await ctx.page.keyboard.press('Escape');
  await noDialog('Discard this import?');
  await seeText('2 of 3 selected');

  await click('Import 2');
  await dialogNamed('Imported');
  await seeText('✓ 2 records are now in your vault.');
  await seeText('Import another file?');
  await shot('imported');
  await click('Done');
  await noDialog('Imported');
  await noDialog('Import and export');
  const work = await evaluate(
    () =>
      [...document.querySelectorAll('.side-entry')]
        .find((b) => b.querySelector('.side-label')?.textContent === 'Work')
        ?.querySelector('.side-count')?.textContent,
  );
  assert.equal(work, '2');
  const stored = await storedByTitle();
  assert.deepEqual(Object.keys(stored).sort(), ['GitHub', 'Visa']);
  const folderId = stored.GitHub.folder;
  assert.notEqual(folderId, '');
  assert.equal(stored.Visa.folder, folderId);
  assert.deepEqual(stored.Visa, {
    kind: 'card',
    username: 'Alice Example',
    password: '4111111111111111',
    url: '',
    notes: '',
    totp: '',
    custom: [{ label: 'CVC', value: '123', secret: true }],
    favorite: false,
    folder: folderId,
  });

  const headerOnly = path.join(ctx.work, 'header-only.csv');
  fs.writeFileSync(headerOnly, 'name,url,username,password\n');
  await click('Profile menu');
  await click('Import', { role: 'button' });
  await chooseFile(headerOnly);
  await click('Import a file', { exact: false });
  await seeText('No items found in that file.');
  await ctx.page.keyboard.press('Escape');
  await noDialog('Import and export');
});

test('export to CSV, JSON and an encrypted backup, and the JSON back in', async () => {
  const out = path.join(ctx.work, 'out');
  fs.mkdirSync(out);
  await click('Profile menu');
  await click('Import', { role: 'button' });
  await dialogNamed('Import and export');
  const csv = path.join(out, 'quorvane-export.csv');
  await chooseFile(csv);
  await click('Plaintext CSV', { exact: false });
  await seeText('Plaintext CSV exported');
  assert.ok(
    fs
      .readFileSync(csv, 'utf8')
      .startsWith(
        'folder,favorite,type,name,notes,fields,login_uri,login_username,login_password,login_totp',
      ),
  );
  const json = path.join(out, 'quorvane-export.json');
  await chooseFile(json);
  await click('Plaintext JSON', { exact: false });
  await seeText('Plaintext JSON exported');
  const exported = JSON.parse(fs.readFileSync(json, 'utf8'));
  assert.ok(Array.isArray(exported));
  assert.deepEqual(exported.map((r) => r.title).sort(), ['GitHub', 'Visa']);
  const backup = path.join(out, 'quorvane-backup.quorvane-vault');
  await chooseFile(backup);
  await click('Encrypted backup', { exact: false });
  await seeText('Encrypted backup saved');
  assert.equal(fs.readFileSync(backup).subarray(0, 8).toString('latin1'), 'QRVNEVLT');

  await chooseFile(json);
  await click('Import a file', { exact: false });
  await seeText('Review import — 2 detected');
  await click('Cancel');
  await dialogNamed('Import and export');
  // A cancelled save dialog ends the export without a word.
  await waitFor(() => evaluate(() => !document.querySelector('.toast')), 'the toasts to go');
  await chooseFile(null);
  await click('Plaintext CSV', { exact: false });
  await sleep(500);
  assert.equal(await evaluate(() => document.querySelector('.toast')?.textContent ?? ''), '');
  await ctx.page.keyboard.press('Escape');
  await noDialog('Import and export');
});

test("real exports: a browser's password CSV, a password manager's CSV and the foreign JSON export", async () => {
  await clearVault();
  await relist();
  const browser = await importThroughPage(path.join(fixtures, 'browser-passwords.csv'), { expectRows: 3 });
  assert.match(browser, /✓ 3 records are now in your vault\./);
  const manager = await importThroughPage(path.join(fixtures, 'manager-export.csv'), { expectRows: 3 });
  assert.match(manager, /✓ 3 records are now in your vault\./);
  const foreign = await importThroughPage(path.join(fixtures, 'foreign-export.json'), { expectRows: 3 });
  assert.match(foreign, /✓ 3 records are now in your vault\./);
  const plain = { totp: '', custom: [], favorite: false, folder: '' };
  assert.deepEqual(await storedByTitle(), {
    'accounts.example.com': {
      ...plain,
      kind: 'login',
      username: 'alice@example.com',
      password: 'Tr1cky-Passw0rd!',
      url: 'https://accounts.example.com/signin',
      notes: '',
    },
    'github.com': {
      ...plain,
      kind: 'login',
      username: 'octocat',
      password: 'gh-7Jd#q9!xLm2',
      url: 'https://github.com/login',
      notes: 'work account',
    },
    '192.168.1.1': {
      ...plain,
      kind: 'login',
      username: 'admin',
      password: 'pa,ss"word',
      url: 'http://192.168.1.1/',
      notes: 'router in the hall\nreset: hold 10 s',
    },
    Mastodon: {
      ...plain,
      kind: 'login',
      username: 'alice',
      password: 'M4st0d0n!pw',
      url: 'https://mastodon.social/auth/sign_in',
      notes: 'Line one\r\nLine two',
      totp: 'otpauth://totp/Mastodon:alice?secret=JBSWY3DPEHPK3PXP&issuer=Mastodon',
    },
    'Door code': { ...plain, kind: 'note', username: '', password: '', url: '', notes: 'Front door: 4821' },
    Bank: {
      ...plain,
      kind: 'login',
      username: 'alice.b',
      password: 'Bank$ecret99',
      url: 'https://bank.example.co.uk/login',
      notes: '',
    },
    Email: {
      ...plain,
      kind: 'login',
      username: 'alice@example.com',
      password: 'M@il-Pass-2024',
      url: 'https://mail.example.com/',
      notes: 'Primary mailbox',
      custom: [
        { label: 'Recovery PIN', value: '8841', secret: true },
        { label: 'Plan', value: 'Family', secret: false },
      ],
      favorite: true,
    },
    'Passport number': {
      ...plain,
      kind: 'note',
      username: '',
      password: '',
      url: '',
      notes: 'X1234567, expires 2031',
    },
    // The importer keeps only logins' data from this format; a card
    // arrives as an empty note.
    Visa: { ...plain, kind: 'note', username: '', password: '', url: '', notes: '' },
  });
});

test('10,000 CSV rows: the review draws only the rows in view, and the figures of the whole import', async () => {
  await clearVault();
  await relist();
  const big = path.join(ctx.work, 'big.csv');
  const lines = ['name,url,username,password,note'];
  for (let i = 0; i < 10_000; i++)
    lines.push(
      `Site ${String(i).padStart(5, '0')},https://site${i}.example.com/login,user${i}@example.com,pw-${i}-Xy!,note ${i}`,
    );
  fs.writeFileSync(big, lines.join('\n') + '\n');

  await click('Profile menu');
  await click('Import', { role: 'button' });
  await dialogNamed('Import and export');
  await chooseFile(big);
  // Timed in the page, from the click to the frame that shows the review.
  // Timed in the page, from the click to the frame that shows `until` in a
  // dialog.
  const watch = (until) =>
    evaluate((until) => {
      window.__qvDone = new Promise((resolve) => {
        let start = 0;
        const check = () => {
          const shown = [...document.querySelectorAll('[role=dialog] h2, [role=dialog] .modal-message')].some(
            (e) => e.textContent.includes(until),
          );
          if (shown) requestAnimationFrame(() => resolve(performance.now() - start));
          else requestAnimationFrame(check);
        };
        document.addEventListener(
          'click',
          () => {
            start = performance.now();
            requestAnimationFrame(check);
          },
          { once: true, capture: true },
        );
      });
    }, until);
  await watch('Review import — 10000 detected');
  await click('Import a file', { exact: false });
  const previewPage = await evaluate(() => window.__qvDone);
  const previewCommand = await invoke('test.command_time', { name: 'preview_import' });
  const rows = await evaluate(() => document.querySelectorAll('.review-row').length);
  assert.ok(rows < 60, `only the rows in view are drawn (${rows})`);
  // Scrolled to the end, the last rows are drawn and still only a window.
  await evaluate(() => {
    const pane = document.querySelector('.review-scroll');
    pane.scrollTop = pane.scrollHeight;
    pane.dispatchEvent(new Event('scroll'));
  });
  await seeText('Site 09999');
  assert.ok((await evaluate(() => document.querySelectorAll('.review-row').length)) < 60);
  // A search keystroke over 10,000 rows.
  await click('Search the import', { role: 'field' });
  const keyMs = await timeKeystroke(ctx.page, 'input[aria-label="Search the import"]', '9');
  await ctx.page.keyboard.press('Backspace');
  await seeText('Assign shown (10000)');
  await shot('review-10000');

  await watch('✓ 10000 records are now in your vault.');
  await click('Import 10000');
  const commitPage = await evaluate(() => window.__qvDone);
  const commitCommand = await invoke('test.command_time', { name: 'commit_import' });
  await click('Done');
  await noDialog('Import and export');
  assert.equal((await invoke('list_items')).length, 10_000);
  // The same two calls straight from the page, without the screens: what
  // the channel to the program costs by itself.
  await invoke('test.dialog_answers', { answers: [big] });
  const raw = await evaluate(async (src) => {
    const q = window.__QUORVANE__;
    const d0 = performance.now();
    await q.invoke('dialog.open', { multiple: false });
    const dialog = performance.now() - d0;
    const t0 = performance.now();
    const items = await q.invoke('preview_import', { src, format: 'auto' });
    const t1 = performance.now();
    await q.invoke('commit_import', { items });
    return { dialog, preview: t1 - t0, commit: performance.now() - t1 };
  }, big);
  const rawPreviewCommand = await invoke('test.command_time', { name: 'preview_import' });
  const rawCommitCommand = await invoke('test.command_time', { name: 'commit_import' });
  console.log(
    `# the bare calls from the page: the scripted open dialog ${raw.dialog.toFixed(0)} ms, preview_import ${raw.preview.toFixed(0)} ms (its body ${rawPreviewCommand.toFixed(0)} ms), ` +
      `commit_import ${raw.commit.toFixed(0)} ms (its body ${rawCommitCommand.toFixed(0)} ms, into a vault of 10,000)`,
  );
  const whole = previewPage + commitPage;
  const command = previewCommand + commitCommand;
  console.log(
    `# 10,000-row CSV: preview ${previewPage.toFixed(0)} ms in the page (preview_import ${previewCommand.toFixed(0)} ms), ` +
      `commit ${commitPage.toFixed(0)} ms in the page (commit_import ${commitCommand.toFixed(0)} ms); ` +
      `whole import ${whole.toFixed(0)} ms = ${(whole / command).toFixed(2)}× the commands' own ${command.toFixed(0)} ms; ` +
      `review rows in the document: ${rows}; a search keystroke ${keyMs.toFixed(1)} ms`,
  );
});

runVaultSuite({
  label: 'e2e transfer',
  program,
  password: PASSWORD,
  tests,
  onReady: (c) => (ctx = c),
  onFailure: (n) => shot(`failed-${n}`),
});
