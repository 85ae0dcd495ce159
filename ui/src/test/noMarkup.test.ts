// @vitest-environment node
// User text is text: the page never turns a string into markup.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const src = path.resolve(__dirname, '..');
const sources = (fs.readdirSync(src, { recursive: true }) as string[]).filter(
  (f) => /\.(ts|tsx)$/.test(f) && !f.endsWith('noMarkup.test.ts'),
);

describe('the page', () => {
  it.each(['dangerouslySetInnerHTML', '.innerHTML', '.outerHTML', 'insertAdjacentHTML', 'document.write'])(
    'never uses %s',
    (api) => {
      const users = sources.filter((f) => fs.readFileSync(path.join(src, f), 'utf8').includes(api));
      expect(users).toEqual([]);
    },
  );
});
