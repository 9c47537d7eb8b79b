/// <reference types="node" />
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';
import { readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import type { Plugin } from 'vite';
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

// The window asks for one document: the style sheet and the script are written into it, so that
// WebKit parses and paints without asking for another file. A text that would end the script
// element early is escaped where it stands (in a string or a comment, as the bundler leaves it).
function oneDocument(): Plugin {
  return {
    name: 'pondrel-one-document',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const page = bundle['index.html'];
      if (page?.type !== 'asset') return;
      let html = String(page.source);
      for (const [fileName, file] of Object.entries(bundle)) {
        if (file.type === 'chunk' && file.isEntry) {
          const code = file.code.replace(/<(\/script|!--)/gi, '<\\$1');
          html = html.replace(
            new RegExp(`<script type="module" crossorigin src="/${fileName}"></script>`),
            () => `<script type="module">${code}</script>`,
          );
        } else if (file.type === 'asset' && fileName.endsWith('.css')) {
          html = html.replace(
            new RegExp(`<link rel="stylesheet" crossorigin href="/${fileName}">`),
            () => `<style>${String(file.source)}</style>`,
          );
        } else {
          continue;
        }
        delete bundle[fileName];
      }
      if (/<script [^>]*src=|<link rel="stylesheet"/.test(html)) {
        this.error('the document still names a script or style sheet of its own');
      }
      page.source = html;
    },
  };
}

export default defineConfig({
  // svelteTesting acts only under Vitest: components are tested with Svelte's browser build.
  plugins: [svelte(), svelteTesting(), oneDocument()],
  define: { __APP_VERSION__: JSON.stringify(version) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One script and one style sheet, both then written into the document.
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
    // Vitest keeps a core for its own process, which mostly waits during a run: on two cores
    // that meant one worker.
    maxWorkers: availableParallelism(),
    // A guard against a test that hangs, not a measure of speed: a busy machine draws a long
    // list in jsdom in more than the default 5 s.
    testTimeout: 30_000,
  },
});
