// End-to-end tests of "Report a problem" and the business referral against
// the stand-in support service: node support.mjs <desktop-e2e>
// With QV_E2E_SHOTS=<folder> it also leaves screenshots of both screens,
// light and dark.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { clipboardText, programArgument, runVaultSuite, sleep } from './harness.mjs';
import { isDisabled, person, waitFor, waitGone, waitText } from './page.mjs';

const program = programArgument('support.mjs');
const shots = process.env.QV_E2E_SHOTS;
const PASSWORD = 'correct horse battery';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });
let ctx;

const { click, type } = person(() => ctx.page);
const seeText = (text, timeoutMs) => waitText(ctx.page, text, timeoutMs);
const fieldValue = (label) =>
  ctx.page.evaluate((l) => document.querySelector(`[aria-label="${l}"]`)?.value ?? '', label);

async function shot(name) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  const theme = await ctx.page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  for (const t of ['light', 'dark']) {
    await ctx.page.evaluate((v) => document.documentElement.setAttribute('data-theme', v), t);
    await sleep(250);
    await ctx.page.screenshot({ path: path.join(shots, `${name}-${t}.png`) });
  }
  await ctx.page.evaluate((v) => document.documentElement.setAttribute('data-theme', v ?? 'dark'), theme);
}

async function fromMenu(entry) {
  await click('Profile menu');
  await click(entry);
}

test('a report carries the snapshot, is tracked to "Resolved" and stays in the history', async () => {
  const { support } = ctx;
  await click('Primary', { exact: false });
  await person(() => ctx.page).enterPassword(PASSWORD);
  await fromMenu('Help & report a problem');
  await seeText(
    "Tell us what went wrong. We'll attach this machine's recent logs (only) and track the fix here.",
  );
  await waitFor(
    async () =>
      (await fieldValue('Attached diagnostic logs, read only')).includes('——— sync & pairing activity'),
    'the snapshot in the logs box',
  );
  await type('Describe the problem', 'abcd');
  assert.equal(await isDisabled(ctx.page, 'Submit report'), true);
  await type('First name', 'Jane');
  await type('Last name', 'Doe');
  await type('Email (so we can follow up)', 'Jane.Doe@example.com');
  await type('Describe the problem', 'The list stays empty after I unlock.');
  await shot('help-form');
  await click('Submit report');
  await seeText('Report submitted — ticket QV-1001');
  const [{ fields }] = support.filed;
  assert.equal(fields.customer, 'Jane Doe');
  assert.equal(fields.machine, 'jane-doe-pc');
  assert.match(fields.os, /Chrome\//);
  assert.equal(fields.title, 'The list stays empty after I unlock.');
  await seeText('Support is working on it…');
  await seeText('Read the attached logs');
  await shot('help-tracking');
  support.statuses.set('QV-1001', {
    status: 'resolved',
    aiSteps: ['Read the attached logs', 'Found a stale cache'],
    resolution: 'Fixed in the next release; restarting clears it meanwhile.',
  });
  await seeText('Resolved');
  await seeText('Fixed in the next release; restarting clears it meanwhile.');
  await shot('help-resolved');
  await click('Done');
  await fromMenu('Help & report a problem');
  // The history heads the form; its headings are drawn in capitals.
  await seeText('YOUR TICKETS');
  await seeText('QV-1001 · ');
  await waitFor(
    () => ctx.page.evaluate(() => document.querySelector('.ticket-row .pill')?.textContent === 'Resolved'),
    'the stored status of the ticket',
  );
  await shot('help-history');
  await click('Close');
});

test('a business referral: the text copied, a bad e-mail refused, then logged with its reference', async () => {
  const { support } = ctx;
  await fromMenu('Refer Quorvane for business');
  await seeText('Info to send to your business');
  await type('Business name', 'Northwind');
  await click('Copy info');
  await seeText('Referral info copied — paste it into your email or message');
  const copied = await waitFor(() => {
    const text = clipboardText(ctx.display);
    return text.includes('a great fit for Northwind.') && text;
  }, 'the share text on the clipboard');
  assert.equal(copied, await fieldValue('Referral info to share with the business'));
  await type('Your name', 'Jane Doe');
  await type('Your email', 'jane@example');
  await click('Submit referral');
  await seeText("That doesn't look like a valid email for you.");
  assert.equal(support.filed.length, 1);
  await type('Your email', 'jane@example.com');
  await waitGone(ctx.page, 'Referral info copied');
  await shot('referral-form');
  await click('Submit referral');
  await seeText('Referral logged — reference REF-1002.');
  await seeText('Thanks for spreading the word about Northwind. Our team will follow up.');
  const { fields } = support.filed[1];
  assert.equal(fields.title, 'Business referral — Northwind');
  assert.equal(fields.customer, 'Jane Doe');
  await shot('referral-done');
  await click('Done');
});

runVaultSuite({
  label: 'support',
  program,
  password: PASSWORD,
  tests,
  withSupport: true,
  onReady: (c) => (ctx = c),
});
