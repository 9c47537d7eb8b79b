/// <reference types="node" />
import { defineConfig } from '@playwright/test';

// Browser end-to-end tests (e2e/*.spec.ts) against pondrel-serve, in Debian's Chromium: no
// browser is ever downloaded. e2e/harness.ts starts a server per test.
export default defineConfig({
  testDir: 'e2e',
  testMatch: '**/*.spec.ts',
  timeout: 30_000,
  expect: { timeout: 10_000 },
  workers: 2,
  forbidOnly: !!process.env.CI,
  // No second try: a test that passes only sometimes is a fault to fix, not to hide.
  retries: 0,
  reporter: [['list']],
  outputDir: '../test-artifacts/playwright',
  use: {
    browserName: 'chromium',
    headless: true,
    viewport: { width: 720, height: 760 },
    screenshot: 'only-on-failure',
    launchOptions: {
      executablePath: process.env.PONDREL_CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    },
  },
});
