// axe-core over every state the page can be in, light and dark: no WCAG 2.1 A/AA failure and no
// best-practice finding may be left.

import type { Page } from '@playwright/test';
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { expect, test, type Served, type ServeOptions } from './harness';
import { freePort } from './ports';
import { StubLog, stubbedServe } from './stubs';

// pondrel-serve's Content-Security-Policy allows no inline script but the page's own; axe is
// injected as one.
test.use({ bypassCSP: true });

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

interface Finding {
  id: string;
  help: string;
  nodes: { target: string[]; failureSummary?: string }[];
}

async function axeFindings(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async () => {
    const axe = (
      window as unknown as { axe: { run(context: Document, options: object): Promise<{ violations: unknown[] }> } }
    ).axe;
    const result = await axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
    });
    return result.violations;
  });
  return (violations as Finding[]).flatMap((finding) =>
    finding.nodes.map(
      (node) => `${finding.id} (${finding.help}) at ${node.target.join(' ')}: ${node.failureSummary ?? ''}`,
    ),
  );
}

/** Checks the page as it stands, after the fades of hover and focus have ended. */
async function expectClean(page: Page): Promise<void> {
  await expect
    .poll(() => page.evaluate(() => document.getAnimations().filter((fade) => fade.playState === 'running').length))
    .toBe(0);
  expect(await axeFindings(page)).toEqual([]);
}

async function openEditor(page: Page, app: Served): Promise<void> {
  await page.goto(app.url);
  await expect(page.locator('.app-layout')).toBeVisible();
  await expect(page.locator('.status-right')).toContainText('Pondrel v');
}

function editorOptions(extra: ServeOptions = {}): ServeOptions {
  return stubbedServe({ workspace: true, ...extra });
}

for (const colorScheme of ['light', 'dark'] as const) {
  test.describe(`${colorScheme} scheme`, () => {
    test.use({ colorScheme });

    test('welcome screen', async ({ page, serve }) => {
      const app = await serve(stubbedServe());
      await page.goto(app.url);
      await expect(page.getByRole('button', { name: 'Browse...' })).toBeVisible();
      await expectClean(page);
    });

    test('editor, every section open, the lists open', async ({ page, serve }) => {
      const app = await serve(
        editorOptions({
          workspace: {
            '.pondrel/config.work/.keep': '',
            '.pondrel/local/launches/default.conf': `agent claude\nport ${await freePort()}:80\nvolume /srv:/data:ro\n`,
          },
          homeFiles: { '.pondrel/config.work/.keep': '' },
        }),
      );
      await openEditor(page, app);
      await expect(page.locator('.status-left .dot')).toHaveClass(/running/);
      await expectClean(page);

      for (const header of await page.locator('.section-header').all()) await header.click();
      await page.getByRole('button', { name: 'Add environment variable' }).click();
      await page.getByRole('button', { name: 'Add environment variable' }).click();
      await page.getByRole('button', { name: 'Hide value 2' }).click();
      await expect(page.getByRole('button', { name: 'Show value 2' })).toBeVisible();
      await expectClean(page);

      await page.getByRole('combobox', { name: 'Memory' }).click();
      await expect(page.getByRole('listbox', { name: 'Memory presets' })).toBeVisible();
      await expectClean(page);
      await page.getByRole('combobox', { name: 'CPUs' }).click();
      await expect(page.getByRole('listbox', { name: 'CPUs presets' })).toBeVisible();
      await expectClean(page);
      await page.keyboard.press('Escape');

      // A second workspace brings the recents list.
      const second = join(app.root, 'second');
      mkdirSync(second);
      await app.queuePicks([second]);
      await page.getByRole('button', { name: 'Browse', exact: true }).click();
      await expect(page.getByRole('textbox', { name: 'Workspace directory' })).toHaveValue(second);
      await page.getByRole('button', { name: 'Recent workspaces' }).click();
      await expect(page.getByRole('list', { name: 'Recent workspaces' })).toBeVisible();
      await expectClean(page);
    });

    test('a long list, drawn a page at a time', async ({ page, serve }) => {
      const variables = Array.from({ length: 30 }, (_, n) => `env SETTING_${n + 1}=${n + 1}\n`).join('');
      const app = await serve(editorOptions({ workspace: { '.pondrel/local/launches/default.conf': variables } }));
      await openEditor(page, app);
      await page.getByRole('button', { name: /^Environment Variables/ }).click();
      await expect(page.getByText('1–25 of 30 variables')).toBeVisible();
      await expectClean(page);
      await page.getByRole('button', { name: 'Next variables' }).click();
      await expect(page.getByRole('textbox', { name: 'Variable name 26' })).toBeFocused();
      await expectClean(page);
    });

    test("the action bar's dialogs and their results", async ({ page, serve }) => {
      const app = await serve(editorOptions());
      const log = await new StubLog(app.home).ready();
      await openEditor(page, app);

      await page.getByRole('button', { name: 'Show Command' }).click();
      await expect(page.getByRole('dialog', { name: 'Command Line' })).toBeVisible();
      await expectClean(page);
      await page.keyboard.press('Escape');

      await page.getByRole('button', { name: 'Clear Cache' }).click();
      const dialog = page.getByRole('dialog', { name: 'Clear Cache' });
      await expect(dialog).toBeVisible();
      await expectClean(page);
      await dialog.getByRole('button', { name: 'Clear', exact: true }).click();
      await expect(dialog.locator('.result.success')).toBeVisible();
      await expectClean(page);
      log.cleanFails(true);
      await dialog.getByRole('button', { name: 'Clear', exact: true }).click();
      await expect(dialog.locator('.result.error')).toBeVisible();
      await expectClean(page);
      await page.keyboard.press('Escape');

      // The run history: a run that ended, two cleans, one failed; a launch text shown.
      await page.getByRole('button', { name: 'Run', exact: true }).click();
      await expect.poll(() => log.launcherArgs()).not.toBeNull();
      await page.getByRole('button', { name: 'Runs', exact: true }).click();
      const runs = page.getByRole('dialog', { name: 'Runs' });
      await expect(runs.getByRole('listitem')).toHaveCount(3);
      await expect(runs.locator('.state').first()).toHaveText('Ended 0');
      await runs.getByText('Launch text', { exact: true }).click();
      await expectClean(page);
    });

    test('engine stopped', async ({ page, serve }) => {
      const app = await serve(editorOptions());
      const log = await new StubLog(app.home).ready();
      log.engineDown(true);
      await openEditor(page, app);
      await expect(page.locator('.status-left')).toHaveText('Docker not running');
      await expectClean(page);
      await page.getByRole('button', { name: 'Why?' }).click();
      await expect(page.getByRole('dialog', { name: 'Container Engine' })).toBeVisible();
      await expectClean(page);
    });

    test('the message boxes, and findings with a closed section holding an error', async ({ page, serve }) => {
      const app = await serve(
        editorOptions({ workspace: { '.pondrel/local/launches/default.conf': 'port abc:80\nbind 0.0.0.0\n' } }),
      );
      await openEditor(page, app);
      await expect(page.getByRole('status', { name: 'Launch checks' })).toContainText('Error:');
      await expect(page.locator('.error-mark')).toBeVisible();
      await expectClean(page);

      await page.getByRole('button', { name: 'New launch' }).click();
      const prompt = page.getByRole('dialog', { name: 'New Launch' });
      await prompt.getByRole('textbox').fill('a:b');
      await prompt.getByRole('button', { name: 'Create' }).click();
      await expect(prompt.locator('.field-error')).not.toBeEmpty();
      await expectClean(page);
      await page.keyboard.press('Escape');

      await page.getByRole('button', { name: 'Delete' }).click();
      await expect(page.getByRole('dialog', { name: 'Delete launch "default"?' })).toBeVisible();
      await expectClean(page);
      await page.keyboard.press('Escape');

      // The finding's field, marked invalid.
      await page.locator('.preflight button.error').first().click();
      await expect(page.getByRole('textbox', { name: 'Host port 1' })).toBeFocused();
      await expectClean(page);
    });
  });
}
