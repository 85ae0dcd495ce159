// Screenshots of the screens in the real window, light and dark, for a
// person to look at: node look.mjs <desktop-e2e> <out-dir>
import fs from 'node:fs';
import path from 'node:path';
import {
  cleanupAll,
  connect,
  freePort,
  programEnv,
  sleep,
  startProgram,
  startXvfb,
  tempDir,
} from './harness.mjs';

const [program, out] = process.argv.slice(2);
fs.mkdirSync(out, { recursive: true });
const work = tempDir();
const dataHome = path.join(work, 'data');
const runtimeDir = path.join(work, 'run');
for (const d of [dataHome, runtimeDir]) fs.mkdirSync(d, { mode: 0o700 });
const { display } = await startXvfb();
const debugPort = await freePort();
const env = {
  ...programEnv({
    display,
    dataHome,
    runtimeDir,
    debugPort,
    supportOrigin: 'https://127.0.0.1:9',
    caFile: '',
  }),
  HOME: work,
};
const child = startProgram(program, env, path.join(work, 'desktop.log'));
try {
  const { page } = await connect(debugPort, child);
  const steps = JSON.parse(process.env.QV_LOOK_STEPS ?? '[]');
  await sleep(1500);
  let n = 0;
  const shoot = async (name) => {
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await sleep(250);
      await page.screenshot({ path: path.join(out, `${String(++n).padStart(2, '0')}-${name}-${theme}.png`) });
    }
  };
  await shoot('start');
  for (const step of steps) {
    if (step.click) {
      const [el] = await page.$x(
        `//*[normalize-space(text())=${JSON.stringify(step.click)} or @aria-label=${JSON.stringify(step.click)}]`,
      );
      if (el) await el.click();
      else console.log('not found:', step.click);
    }
    if (step.type) {
      const [el] = await page.$x(
        `//label[.//*[normalize-space(text())=${JSON.stringify(step.into)}]]//input | //label[.//*[normalize-space(text())=${JSON.stringify(step.into)}]]//textarea | //input[@placeholder=${JSON.stringify(step.into)}]`,
      );
      if (el) await el.type(step.type);
      else console.log('no field:', step.into);
    }
    if (step.key) await page.keyboard.press(step.key);
    await sleep(step.wait ?? 700);
    if (step.shot) await shoot(step.shot);
  }
} finally {
  cleanupAll();
}
