// Driving the real page as a person does: real mouse and key events,
// elements found by their visible text, role name or label.
import crypto from 'node:crypto';
import { sleep } from './harness.mjs';

const q = (s) => JSON.stringify(s);

// Calls into the page: the program's own bridge, as the front end uses it.
export const invokeIn = (page, name, args) =>
  page.evaluate(
    (n, a) =>
      window.__QUORVANE__.invoke(n, a).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error }),
      ),
    name,
    args ?? {},
  );

// An item as commit_import takes it: an empty login with the fields given.
export const itemRecord = (fields) => ({
  schema: 1,
  kind: 'login',
  title: '',
  username: '',
  password: '',
  url: '',
  notes: '',
  totp: '',
  custom: [],
  attachments: [],
  tags: [],
  favorite: false,
  archived: false,
  folder: '',
  created_at: 0,
  updated_at: 0,
  ...fields,
});

export async function waitFor(check, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

export const shownText = (page) => page.evaluate(() => document.body.innerText);

export const waitText = (page, text, timeoutMs) =>
  waitFor(async () => (await shownText(page)).includes(text), JSON.stringify(text), timeoutMs);

export const waitGone = (page, text) =>
  waitFor(async () => !(await shownText(page)).includes(text), `${JSON.stringify(text)} to go`);

// A button by its accessible name: its label, else its text without the
// parts hidden from assistive technology; the name may be given by its start.
export async function button(page, name) {
  return waitFor(
    async () => {
      const handle = await page.evaluateHandle((wanted) => {
        const text = (node) =>
          node.nodeType === Node.TEXT_NODE
            ? node.textContent
            : node.getAttribute?.('aria-hidden') === 'true'
              ? ''
              : [...node.childNodes].map(text).join(' ');
        const nameOf = (b) => b.getAttribute('aria-label') ?? text(b).replace(/\s+/g, ' ').trim();
        const usable = [...document.querySelectorAll('button')].filter(
          (b) => !b.disabled && b.offsetParent !== null,
        );
        return (
          usable.find((b) => nameOf(b) === wanted) ?? usable.find((b) => nameOf(b).startsWith(wanted)) ?? null
        );
      }, name);
      return (await handle.evaluate((b) => b !== null)) ? handle : null;
    },
    `an enabled button ${q(name)}`,
  );
}

export async function click(page, name) {
  await (await button(page, name)).click();
}

export const isDisabled = (page, name) =>
  page.evaluate(
    (wanted) => [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === wanted)?.disabled,
    name,
  );

// The input or text area that a label (its caption, its aria-label or its
// placeholder) names.
export async function field(page, label) {
  const xpath =
    `//label[.//*[normalize-space(text())=${q(label)}]]//*[self::input or self::textarea] | ` +
    `//*[(self::input or self::textarea) and (@aria-label=${q(label)} or @placeholder=${q(label)})]`;
  return waitFor(async () => (await page.$x(xpath))[0], `a field ${q(label)}`);
}

export async function type(page, label, text) {
  const el = await field(page, label);
  await el.click({ clickCount: 3 });
  await page.keyboard.press('Backspace');
  if (text) await page.keyboard.type(text);
  return el;
}

export const valueOf = async (page, label) => (await field(page, label)).evaluate((e) => e.value);

// The current one-time code of a Base32 secret (6 digits, 30 s), as an
// authenticator app shows it.
export function totp(base32, atMs = Date.now()) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const c of base32) bits += alphabet.indexOf(c).toString(2).padStart(5, '0');
  const key = Buffer.from(bits.match(/.{8}/g).map((b) => parseInt(b, 2)));
  const msg = Buffer.alloc(8);
  msg.writeBigUInt64BE(BigInt(Math.floor(atMs / 30000)));
  const mac = crypto.createHmac('sha1', key).update(msg).digest();
  const offset = mac[mac.length - 1] & 15;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1e6).padStart(6, '0');
}

// Real mouse and key events on a visible control, found as a person names
// it: by its accessible label, else its text (fields: their label, caption
// or placeholder). `current` answers the page to act on.
export function person(current) {
  const locate = (name, { role = 'button', exact = true } = {}) =>
    current().evaluate(
      (wanted, role, exact) => {
        const selectors = {
          button: 'button, [role=button], [role=menuitem]',
          field: 'input, textarea, select',
          text: 'body *',
        };
        const label = (el) => {
          if (el.getAttribute('aria-label')) return el.getAttribute('aria-label');
          if (role === 'field') {
            const own = el.id && document.querySelector(`label[for="${el.id}"]`);
            if (own) return own.textContent.trim();
            const wrap = el.closest('label');
            return wrap
              ? (wrap.querySelector('span')?.textContent.trim() ?? wrap.textContent.trim())
              : el.placeholder;
          }
          return el.textContent.replace(/\s+/g, ' ').trim();
        };
        // The topmost dialog first, so a control of the same name under it
        // is never the one found.
        const dialogs = document.querySelectorAll('[role=dialog]');
        const scope = dialogs.length ? dialogs[dialogs.length - 1] : document;
        for (const el of scope.querySelectorAll(selectors[role])) {
          if (role === 'text' && el.children.length) continue;
          const text = label(el);
          if (!(exact ? text === wanted : text.includes(wanted))) continue;
          const box = el.getBoundingClientRect();
          if (box.width === 0 || box.height === 0) continue;
          return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        }
        return null;
      },
      name,
      role,
      exact,
    );
  const click = async (name, options) => {
    const at = await waitFor(() => locate(name, options), `"${name}"`);
    await current().mouse.click(at.x, at.y);
  };
  const type = async (label, text) => {
    await click(label, { role: 'field' });
    const keys = current().keyboard;
    await keys.down('Control');
    await keys.press('A');
    await keys.up('Control');
    await keys.press('Backspace');
    if (text) await keys.type(text);
  };
  // The master password typed and Unlock pressed, until the vault shows.
  const enterPassword = async (password) => {
    await type('Master password', password);
    await click('Unlock');
    await waitFor(
      () => current().evaluate(() => !!document.querySelector('.vault .list-title')),
      'the vault screen',
      20000,
    );
  };
  const lockAndUnlock = async (password) => {
    await click('Profile menu');
    await click('Lock app');
    await waitText(current(), 'Enter your master password to unlock.');
    await enterPassword(password);
  };
  return { locate, click, type, enterPassword, lockAndUnlock };
}

// How long one key takes in the field `selector`: from its keydown to the
// frame after the page answered its input, timed in the page.
export async function timeKeystroke(page, selector, key) {
  await page.evaluate((sel) => {
    window.__qvKey = new Promise((resolve) => {
      const input = document.querySelector(sel);
      let start = 0;
      input.addEventListener('keydown', () => (start = performance.now()), { once: true });
      input.addEventListener(
        'input',
        () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0)),
        { once: true },
      );
    });
  }, selector);
  await page.keyboard.press(key);
  return page.evaluate(() => window.__qvKey);
}
