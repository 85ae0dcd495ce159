import fs from 'node:fs';
import path from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { defineConfig, type Plugin } from 'vitest/config';

// The program carries the front end Brotli-compressed (at the highest
// quality, as the asset table is built); this is what that costs. The first
// screens and the rest are streams of their own, which compress a little
// less well than one.
const FRONT_END_LIMIT = 64 * 1024;

function compressedSize(): Plugin {
  let outDir = '';
  return {
    name: 'quorvane-compressed-size',
    apply: 'build',
    configResolved(config) {
      outDir = path.resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      let plain = 0;
      let packed = 0;
      for (const name of fs.readdirSync(outDir, { recursive: true }) as string[]) {
        const file = path.join(outDir, name);
        if (!fs.statSync(file).isFile()) continue;
        const bytes = fs.readFileSync(file);
        plain += bytes.length;
        packed += brotliCompressSync(bytes, {
          params: { [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY },
        }).length;
      }
      const line = `front end: ${plain} bytes, ${packed} bytes after Brotli (at most ${FRONT_END_LIMIT})`;
      if (packed > FRONT_END_LIMIT) throw new Error(line);
      console.log(line);
    },
  };
}

const { version } = JSON.parse(fs.readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as {
  version: string;
};

// The webview inside the program is Chromium 102; the build lands in
// ../dist relative to the application configuration, which the program's
// build compiles in. The vault screen, which the page asks for only once
// its first frame is up, is a chunk of its own (a dynamic import in App).
export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  plugins: [compressedSize()],
  define: { __UI_VERSION__: JSON.stringify(version) },
  build: {
    target: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    // Each test file still gets a fresh module graph and page; worker
    // threads start and carry them for less CPU time than child processes.
    pool: 'threads',
    // The machine is shared with other builds; a screen test can take
    // seconds there without anything being wrong.
    testTimeout: 20000,
  },
});
