// The screens end to end, through the real program: node screens.mjs <desktop-e2e>
// Each scenario runs on from the one before, in one data folder, as a
// household would use the program.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { connect, freshSetup, programArgument, runSuite, runTests, sleep, startProgram } from './harness.mjs';
import {
  button,
  click,
  invokeIn,
  isDisabled,
  shownText,
  type,
  valueOf,
  waitFor,
  waitGone,
  waitText,
  totp,
} from './page.mjs';

const program = programArgument('screens.mjs');

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let ctx;

const PASSWORD = 'Tr0ub4dor&3xtra!!';
const NEW_PASSWORD = 'Correct-Horse-Battery-42!';
const PICKER = "Who's using the vault?";
const UNLOCK = 'Enter your master password to unlock.';
const CREATE = "Set a master password. It's the only key — it never leaves this device.";
const WRONG = 'Incorrect master password, or the vault is corrupted.';

const invoke = (name, args) => invokeIn(ctx.page, name, args);

const clipboard = () => {
  try {
    return execFileSync('xclip', ['-o', '-selection', 'clipboard'], {
      env: { ...process.env, DISPLAY: ctx.display },
      encoding: 'utf8',
      timeout: 5000,
    });
  } catch {
    return ''; // nothing on the clipboard
  }
};

const handled = async () => (await invoke('test.handled_commands')).value;

async function unlockWith(password) {
  await type(ctx.page, 'Master password', password);
  await click(ctx.page, 'Unlock');
}

async function menu(entry) {
  await click(ctx.page, 'Profile menu');
  await click(ctx.page, entry);
}

test('first run: the primary vault is made, its kit copied, the notice read once', async () => {
  const { page } = ctx;
  await waitText(page, PICKER);
  const text = await shownText(page);
  assert.match(text, /Primary\nTap to set up/);
  assert.doesNotMatch(text, /Primary ·/);
  await click(page, 'Primary');
  await waitText(page, CREATE);
  await type(page, 'Master password', 'Abcdefg');
  await type(page, 'Confirm password', 'Abcdefx');
  await click(page, 'Create vault');
  await waitText(page, 'Use at least 8 characters.');
  await type(page, 'Master password', 'Abcdefgh');
  await type(page, 'Confirm password', 'Abcdefgx');
  await click(page, 'Create vault');
  await waitText(page, "Passwords don't match.");
  await type(page, 'Master password', PASSWORD);
  await waitText(page, 'Strong');
  await type(page, 'Confirm password', PASSWORD);
  await click(page, 'Create vault');
  await waitText(page, 'Save your recovery key');
  const key = await page.evaluate(() => document.querySelector('[aria-label="Recovery key"]').textContent);
  assert.match(key, /^[A-Z2-7]{4}(-[A-Z2-7]{4}){12}$/);
  ctx.recoveryKey = key;

  await click(page, 'Copy recovery key');
  await waitText(page, 'Copied — clipboard clears in 25s');
  ctx.copiedAt = Date.now();
  assert.equal(await waitFor(() => clipboard() === key && 'yes', 'the key on the clipboard'), 'yes');

  await click(page, "I've saved it — continue");
  await waitText(page, 'Please read this once');
  await click(page, 'I understand');
  await waitGone(page, 'Please read this once');
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvane.disclosure.v1')), '1');
  await menu('Switch account');
  await waitText(page, 'Tap to unlock');
  assert.match(await shownText(page), /Primary\nTap to unlock/);
});

test('the copied recovery key leaves the clipboard 25 s later, from a timer, without focus', async () => {
  const wait = ctx.copiedAt + 25_000 - Date.now();
  assert.equal(clipboard(), ctx.recoveryKey);
  await sleep(Math.max(0, wait - 1500));
  assert.equal(clipboard(), ctx.recoveryKey, 'still there just before');
  await waitFor(() => clipboard() === '' && 'empty', 'the clipboard to be cleared', 6000);
});

test('lock, a wrong password and the right one; the notice is not shown again', async () => {
  const { page } = ctx;
  await click(page, 'Primary');
  await waitText(page, UNLOCK);
  await unlockWith(PASSWORD);
  await waitText(page, 'Unlocked');
  await menu('Lock app');
  await waitText(page, UNLOCK);
  assert.equal((await invoke('is_unlocked')).value, false);
  await unlockWith('not the password');
  await waitText(page, WRONG);
  assert.equal(await valueOf(page, 'Master password'), '');
  await unlockWith(PASSWORD);
  await waitText(page, 'Quorvane Vault v0.3.7');
  await sleep(400);
  assert.doesNotMatch(await shownText(page), /Please read this once/);
});

test('the tray lock and a reload lock the vault and show the unlock screen', async () => {
  const { page } = ctx;
  await invoke('test.tray_menu', { id: 'tray_lock' });
  await waitText(page, UNLOCK);
  await unlockWith(PASSWORD);
  await waitText(page, 'Unlocked');
  await page.reload();
  await waitText(page, PICKER);
  await waitFor(async () => (await invoke('is_unlocked')).value === false && 'locked', 'the program to lock');
  await click(page, 'Primary');
  await waitText(page, UNLOCK);
});

test('the unlock authenticator with a real code', async () => {
  const { page } = ctx;
  const secret = 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP';
  assert.equal((await invoke('totp_enable', { profile: 'default', secret, code: totp(secret) })).ok, true);
  await page.reload();
  await click(page, 'Primary');
  await waitText(page, 'Enter your Authenticator code to continue.');
  const code = await type(page, 'Authenticator code', '12a-3 45');
  assert.equal(await code.evaluate((e) => e.value), '12345');
  assert.equal(await isDisabled(page, 'Verify'), true);
  const right = totp(secret);
  const wrong = right === '000000' ? '111111' : '000000';
  await type(page, 'Authenticator code', wrong);
  await click(page, 'Verify');
  await waitText(page, 'Incorrect code. Check your Authenticator.');
  await type(page, 'Authenticator code', totp(secret));
  await click(page, 'Verify');
  await waitText(page, UNLOCK);
  await unlockWith(PASSWORD);
  await waitText(page, 'Unlocked');
  await menu('Lock app');
  await waitText(page, 'Enter your Authenticator code to continue.');
});

test('recovery with the kit: from a lost authenticator, in lower case with blanks', async () => {
  const { page } = ctx;
  await click(page, 'Lost your authenticator? Use your recovery key');
  await waitText(page, 'Enter your recovery key and choose a new master password.');
  await type(page, 'New master password', NEW_PASSWORD);
  await type(page, 'Confirm new password', NEW_PASSWORD);
  await click(page, 'Reset password & unlock');
  await waitText(page, 'Enter your recovery key.');
  const typed = ctx.recoveryKey.toLowerCase().replaceAll('-', ' ');
  await type(page, 'Recovery key', typed);
  await type(page, 'New master password', NEW_PASSWORD);
  await type(page, 'Confirm new password', NEW_PASSWORD);
  await click(page, 'Reset password & unlock');
  await waitText(page, 'Unlocked');
  assert.equal((await invoke('totp_disable', { profile: 'default' })).ok, true);
  await menu('Lock app');
  await waitText(page, UNLOCK);
  await unlockWith(PASSWORD);
  await waitText(page, WRONG);
  await unlockWith(NEW_PASSWORD);
  await waitText(page, 'Unlocked');
  await menu('Lock app');
  await waitText(page, UNLOCK);
});

test('start over: a cancelled question sends nothing; OK erases the vault and its authenticator', async () => {
  const { page } = ctx;
  const secret = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';
  assert.equal((await invoke('totp_enable', { profile: 'default', secret, code: totp(secret) })).ok, true);
  await page.reload();
  await click(page, 'Primary');
  await click(page, 'Lost your authenticator? Use your recovery key');
  await invoke('test.dialog_answers', { answers: [false] });
  const before = (await handled()).length;
  await click(page, 'Lost your recovery key too? Start over (erases vault)');
  await sleep(500);
  assert.deepEqual((await handled()).slice(before), []);
  await invoke('test.dialog_answers', { answers: [true] });
  await click(page, 'Lost your recovery key too? Start over (erases vault)');
  await waitText(page, CREATE);
  assert.deepEqual((await handled()).slice(before), ['reset_vault', 'totp_disable']);
  assert.equal((await invoke('totp_status', { profile: 'default' })).value, false);
  await click(page, 'Switch');
  await waitText(page, 'Tap to set up');
  assert.match(await shownText(page), /Primary\nTap to set up/);
});

test('family profiles: add, the limit of five, remove; each keeps its own theme', async () => {
  const { page } = ctx;
  await click(page, 'Add family member');
  await type(page, 'Name (e.g. Alex)', '   ');
  assert.equal(await isDisabled(page, 'Add'), true);
  await page.keyboard.press('Enter');
  await waitText(page, 'Enter a name.');
  await type(page, 'Name (e.g. Alex)', 'Alex');
  await page.select('select[aria-label="Role"]', 'son');
  await click(page, 'Add');
  await waitText(page, 'Son · Tap to set up');
  await button(page, 'Remove Alex');
  for (const name of ['Bea', 'Cy', 'Dee']) {
    await click(page, 'Add family member');
    await type(page, 'Name (e.g. Alex)', name);
    await click(page, 'Add');
    await waitText(page, name);
  }
  await sleep(300);
  assert.doesNotMatch(await shownText(page), /Add family member/);

  const alex = (await invoke('list_profiles')).value.find((p) => p.name === 'Alex');
  await page.evaluate((id) => localStorage.setItem(`quorvane-theme:${id}`, 'light'), alex.id);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await click(page, 'Alex');
  await waitText(page, CREATE);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  await type(page, 'Master password', PASSWORD);
  await type(page, 'Confirm password', PASSWORD);
  await click(page, 'Create vault');
  await click(page, "I've saved it — continue");
  await waitText(page, 'Unlocked');
  const accent = () =>
    page.evaluate(() => document.documentElement.style.getPropertyValue('--quorvane-primary'));
  await waitFor(async () => (await accent()) === '#7C3AED', "the accent's light colour");
  if (process.env.QV_E2E_SHOTS)
    await page.screenshot({ path: path.join(process.env.QV_E2E_SHOTS, 'unlocked-light.png') });
  await menu('Switch account');
  await waitText(page, PICKER);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  await waitFor(async () => (await accent()) === '', 'the accent to be dropped');

  await invoke('test.dialog_answers', { answers: [true] });
  await click(page, 'Remove Alex');
  await waitGone(page, 'Alex');
  await button(page, 'Add family member');
  assert.equal(
    fs.existsSync(path.join(ctx.dataHome, 'com.quorvane.vault', `profile-${alex.id}.quorvane-vault`)),
    false,
  );
});

const setup = await freshSetup();
const started = Date.now();
const child = startProgram(program, setup.env, setup.logFile);
runSuite('screens', setup.logFile, async () => {
  const { browser, page } = await connect(setup.debugPort, child);
  await waitFor(() => page.evaluate(() => document.body?.innerText.includes('Tap to set up')), 'the picker');
  const paint = await page.evaluate(() => {
    const fcp = performance.getEntriesByName('first-contentful-paint')[0];
    return fcp ? performance.timeOrigin + fcp.startTime : null;
  });
  if (paint) console.log(`start to the profile picker painted: ${Math.round(paint - started)} ms`);
  ctx = { browser, page, child, ...setup };
  const shots = process.env.QV_E2E_SHOTS;
  return runTests(tests, {
    onFailure: async (n) => shots && page.screenshot({ path: path.join(shots, `failed-${n}.png`) }),
  });
});
