/// <reference types="node" />
import { defineConfig } from '@playwright/test';
import base from '../playwright.config';

// Benchmarks of the page against pondrel-serve: they print figures and never fail on a slow
// machine. `npx playwright test -c bench` from ui/.
export default defineConfig({
  ...base,
  testDir: '.',
  testMatch: '**/*.bench.ts',
  timeout: 120_000,
  workers: 1,
  retries: 0,
  outputDir: '../../test-artifacts/playwright-bench',
});
