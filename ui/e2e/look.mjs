// Screenshots of the screens in the real window, dark and light, for a
// person to look at: node look.mjs <desktop-e2e> <out-dir>
import fs from 'node:fs';
import path from 'node:path';
import { cleanupAll, connect, freshSetup, sleep, startProgram } from './harness.mjs';
import { click, invokeIn, totp, type, waitText } from './page.mjs';

const [program, out] = process.argv.slice(2);
fs.mkdirSync(out, { recursive: true });
const setup = await freshSetup();
const child = startProgram(program, setup.env, setup.logFile);
let n = 0;
try {
  const { page } = await connect(setup.debugPort, child);
  const shoot = async (name) => {
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await sleep(300);
      await page.screenshot({ path: path.join(out, `${String(++n).padStart(2, '0')}-${name}-${theme}.png`) });
    }
  };
  await waitText(page, 'Tap to set up');
  await click(page, 'Add family member');
  await type(page, 'Name (e.g. Alex)', 'Alex');
  await click(page, 'Add');
  await waitText(page, 'Spouse ·');
  await click(page, 'Add family member');
  await shoot('picker');
  await click(page, 'Primary');
  await waitText(page, 'Set a master password');
  await type(page, 'Master password', 'Tr0ub4dor&3');
  await shoot('create');
  await type(page, 'Confirm password', 'Tr0ub4dor&3');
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
  await click(page, 'Lock app');
  await waitText(page, 'Enter your master password');
  await type(page, 'Master password', 'wrong password');
  await click(page, 'Unlock');
  await waitText(page, 'Incorrect');
  await shoot('unlock');
  await click(page, 'Forgot your master password?');
  await shoot('recover');
  const secret = 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP';
  await invokeIn(page, 'totp_enable', { profile: 'default', secret, code: totp(secret) });
  await page.reload();
  await click(page, 'Primary');
  await waitText(page, 'Enter your Authenticator code');
  await type(page, 'Authenticator code', '123');
  await shoot('code');
  await click(page, 'Switch');
  await click(page, 'Alex');
  await waitText(page, 'Set a master password');
  await shoot('create-member');
} finally {
  cleanupAll();
}
