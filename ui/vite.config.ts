import { defineConfig } from 'vitest/config';

// The webview inside the program is Chromium 102; the build lands in
// ../dist relative to the application configuration, which the program's
// build compiles in.
export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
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
    // The machine is shared with other builds; a screen test can take
    // seconds there without anything being wrong.
    testTimeout: 20000,
  },
});
