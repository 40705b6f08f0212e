/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';
import tailwindcss from '@tailwindcss/vite';

const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string };

// The native build passes its own version and output folder; a plain
// `npm run build` falls back to package.json and ./dist.
const version = process.env.BRV_VERSION || pkg.version;
const outDir = process.env.BRV_WEB_OUT_DIR || 'dist';

// Every built script and the stylesheet is named index-<hash>: the entry
// module, the two lazily loaded shell modules and the one stylesheet.
const hashedName = 'assets/index-[hash]';

export default defineConfig({
  plugins: [preact(), tailwindcss()],
  define: {
    __APP_VERSION__: JSON.stringify(version),
  },
  server: {
    port: 1420,
    strictPort: true,
    host: '127.0.0.1',
  },
  build: {
    outDir,
    emptyOutDir: true,
    manifest: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: `${hashedName}.js`,
        chunkFileNames: `${hashedName}.js`,
        assetFileNames: `${hashedName}[extname]`,
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'tests/**/*.test.{ts,tsx}'],
    // Nets for a hung test, not measures of speed (the benchmarks measure
    // that): a busy machine makes a file's first render, which loads and
    // compiles its modules, take several times its usual second.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
