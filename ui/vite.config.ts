/// <reference types="node" />
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';
import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';

// The app's version, shown in the window; CMake checks it is the project's version.
const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as {
  version: string;
};

// During development the page's calls go to pondrel-serve: start it, then
//   PONDREL_SERVE_URL=<the URL it printed> npm run dev
// The proxy adds the token from that URL and presents the Host pondrel-serve expects.
function serveProxy() {
  const printed = process.env.PONDREL_SERVE_URL;
  if (!printed) return undefined;
  const url = new URL(printed);
  return {
    '/ipc': {
      target: url.origin,
      changeOrigin: true,
      headers: { 'X-Pondrel-Token': url.searchParams.get('token') ?? '' },
    },
  };
}

export default defineConfig({
  // svelteTesting acts only under Vitest: components are tested with Svelte's browser build.
  plugins: [svelte(), svelteTesting()],
  define: { __APP_VERSION__: JSON.stringify(version) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One script and one style sheet: the window serves exactly these files.
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  server: {
    proxy: serveProxy(),
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'jsdom',
  },
});
