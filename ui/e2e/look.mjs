// Screenshots of the screens in the real window, dark and light, at the
// window's minimum, its default and a large size, for a person to look at:
// node look.mjs <desktop-e2e> <out-dir> [WxH,WxH,…]
import fs from 'node:fs';
import path from 'node:path';
import { cleanupAll, connect, freshSetup, sleep, startProgram } from './harness.mjs';
import { click, invokeIn, itemRecord, totp, type, waitFor, waitText } from './page.mjs';

const [program, out, sizeList = '880x600,1000x680,1920x1080'] = process.argv.slice(2);
const sizes = sizeList.split(',').map((s) => s.split('x').map(Number));
fs.mkdirSync(out, { recursive: true });
const setup = await freshSetup();
const child = startProgram(program, setup.env, setup.logFile);
const PASSWORD = 'Tr0ub4dor&3';

// Titles a household really has: long ones, emoji, CJK and right-to-left.
const TITLES = [
  'Chase Online Banking — joint checking and savings',
  'Home alarm company customer portal (monitoring)',
  '🏠 Wi-Fi upstairs',
  '銀行口座 三菱UFJ ダイレクト',
  'بنك الراجحي — الحساب الجاري',
  'Passport renewal application for the whole family 2026',
  'GitHub',
  'Netflix',
];
const record = (i) =>
  itemRecord({
    kind: ['login', 'login', 'card', 'note', 'identity'][i % 5],
    title: i < TITLES.length ? TITLES[i] : `Site ${String(i).padStart(5, '0')}`,
    username: `person.with.a.long.address${i}@example-household.com`,
    password: `pw-${i}-Secret!`,
    url: `https://accounts.site${i}.example.com/login`,
    notes: i === 0 ? 'Joint account. Branch: 1 Main Street.\nCard renewal due in March.' : '',
    favorite: i % 7 === 0,
    updated_at: 1765000000,
  });

let n = 0;
try {
  const { page } = await connect(setup.debugPort, child);
  const session = await page.target().createCDPSession();
  await session.send('Emulation.setFocusEmulationEnabled', { enabled: true });
  const invoke = (name, args) => invokeIn(page, name, args);
  // `settle` runs at each size before its shots (a scroll that only a
  // small window has room for).
  const shoot = async (name, settle = async () => {}) => {
    const at = String(++n).padStart(2, '0');
    for (const [width, height] of sizes) {
      await invoke('test.resize_window', { width, height });
      await waitFor(
        () => page.evaluate((w, h) => innerWidth === w && innerHeight === h, width, height),
        `the window at ${width}x${height}`,
      );
      await settle();
      for (const theme of ['dark', 'light']) {
        await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
        await sleep(300);
        // Drawn in the window's own size, with its scroll bars.
        await page.screenshot({
          path: path.join(out, `${at}-${name}-${width}x${height}-${theme}.png`),
          captureBeyondViewport: false,
        });
      }
    }
  };
  const press = (key) => page.keyboard.press(key);
  await waitText(page, 'Tap to set up');
  await click(page, 'Add family member');
  await type(page, 'Name (e.g. Alex)', 'Alex');
  await click(page, 'Add');
  await waitText(page, 'Spouse ·');
  await click(page, 'Add family member');
  await shoot('picker');
  await click(page, 'Primary');
  await waitText(page, 'Set a master password');
  await type(page, 'Master password', PASSWORD);
  await shoot('create');
  await type(page, 'Confirm password', PASSWORD);
  await click(page, 'Create vault');
  await waitText(page, 'Save your recovery key');
  await click(page, 'Copy recovery key');
  await shoot('kit');
  await click(page, "I've saved it — continue");
  await waitText(page, 'Please read this once');
  await shoot('disclosure');
  await click(page, 'I understand');
  await click(page, 'Profile menu');
  await shoot('unlocked');
  await press('Escape');

  // The vault screens with thirty items.
  await invoke('commit_import', { items: Array.from({ length: 30 }, (_, i) => record(i)) });
  await invoke('save_meta', {
    meta: {
      members: [{ id: 'm1', name: 'Grandma Eleanor' }],
      folders: [
        { id: 'f1', name: 'Work' },
        { id: 'f2', name: 'Household bills and utilities' },
      ],
    },
  });
  const first = (await invoke('list_items')).value.find((i) => i.title === TITLES[0]);
  const scan = path.join(setup.work, 'passport-scan-front-and-back-2026.pdf');
  fs.writeFileSync(scan, Buffer.alloc(2048, 1));
  await invoke('add_attachment', { itemId: first.id, src: scan, category: 'Documents' });
  await click(page, 'Profile menu');
  await click(page, 'Lock app');
  await type(page, 'Master password', PASSWORD);
  await click(page, 'Unlock');
  await waitText(page, 'All items · 30');
  await shoot('dashboard');
  await click(page, TITLES[0]);
  await waitText(page, 'Encrypted locally');
  await click(page, 'Show Password');
  await shoot('item');
  await click(page, TITLES[1]);
  await waitText(page, 'Encrypted locally');
  // By keyboard: the focus ring on the selected row.
  await page.evaluate(() => document.querySelector('.row.is-selected')?.focus());
  await press('ArrowDown');
  await press('ArrowUp');
  await waitFor(
    () => page.evaluate((t) => document.querySelector('.item-title')?.textContent === t, TITLES[1]),
    'the view after the arrows',
  );
  await shoot('item-focus');
  await click(page, 'Edit');
  await waitText(page, 'Edit item');
  await shoot('editor');
  await click(page, 'Delete item');
  await waitText(page, 'Delete 1 login?');
  await shoot('delete-question');
  await click(page, 'Cancel');
  await click(page, 'Cancel');
  await click(page, 'Select multiple');
  await shoot('selecting');
  await click(page, 'Cancel');
  await click(page, 'Profile menu');
  await click(page, 'Settings');
  await waitText(page, 'Get the browser extension');
  await shoot('settings-end', () =>
    page.evaluate(() => {
      const body = document.querySelector('[role=dialog] .modal-body');
      if (body) body.scrollTop = body.scrollHeight;
    }),
  );
  await press('Escape');
  await click(page, 'Password health');
  await waitText(page, 'Reused');
  await shoot('health');
  await press('Escape');

  await click(page, 'Profile menu');
  await click(page, 'Lock app');
  await waitText(page, 'Enter your master password');
  await type(page, 'Master password', 'wrong password');
  await click(page, 'Unlock');
  await waitText(page, 'Incorrect');
  await shoot('unlock');
  await click(page, 'Forgot your master password?');
  await shoot('recover');
  const secret = 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP';
  await invoke('totp_enable', { profile: 'default', secret, code: totp(secret) });
  await page.reload();
  await click(page, 'Primary');
  await waitText(page, 'Enter your Authenticator code');
  await type(page, 'Authenticator code', '123');
  await shoot('code');
  await click(page, 'Switch');
  await click(page, 'Alex');
  await waitText(page, 'Set a master password');
  await shoot('create-member');

  // The dashboard at 10,000 items.
  await type(page, 'Master password', PASSWORD);
  await type(page, 'Confirm password', PASSWORD);
  await click(page, 'Create vault');
  await click(page, "I've saved it — continue");
  await waitText(page, 'All items · 0');
  await invoke('commit_import', { items: Array.from({ length: 10000 }, (_, i) => record(i)) });
  await click(page, 'Profile menu');
  await click(page, 'Lock app');
  await type(page, 'Master password', PASSWORD);
  await click(page, 'Unlock');
  await waitText(page, 'All items · 10000', 30000);
  await shoot('dashboard-10000');
} finally {
  cleanupAll();
}
