import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';

// Command calls go to pondrel-serve during development (PONDREL_SERVE=http://127.0.0.1:PORT).
const serve = process.env.PONDREL_SERVE ?? 'http://127.0.0.1:1430';

export default defineConfig({
  // svelteTesting acts only under Vitest: components are tested with Svelte's browser build.
  plugins: [svelte(), svelteTesting()],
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
    proxy: { '/ipc': serve },
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'jsdom',
  },
});
