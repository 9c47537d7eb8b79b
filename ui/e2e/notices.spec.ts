// Notices against pondrel-serve: an Undo notice shows beside what caused it, in the text's colour
// rather than the failures' red, from a live region the page holds before it comes, and stays
// while the pointer or the focus is on it.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerDialogs, launchFile, openEditor } from './editorPage';
import { expect, test } from './harness';

test('the Undo of an import shows beside the Import button and stays while held', async ({ page, serve }) => {
  await page.clock.install();
  const app = await serve({
    workspace: { '.pondrel/local/launches/dev.conf': 'env A=1\n', 'app.env': 'B=2\n' },
  });
  const ws = app.workspace!;
  const dialogs = answerDialogs(page);
  await openEditor(page, app);
  await page.locator('.section-header').filter({ hasText: 'Environment Variables' }).click();
  const importButton = page.getByRole('button', { name: 'Import .env…' });
  await importButton.scrollIntoViewIfNeeded();
  // Its live region is there, empty, before anything is said in it.
  const region = importButton.locator('xpath=following-sibling::div[@role="status"][1]');
  await expect(region).toBeEmpty();

  await app.queuePicks([join(ws, 'app.env')]);
  dialogs.next(true);
  await importButton.click();
  const notice = page.getByRole('status').filter({ hasText: 'Imported app.env' });
  await expect(notice).toBeVisible();
  await expect(region).toContainText('Imported app.env');
  await expect.poll(() => readFileSync(launchFile(ws, 'dev'), 'utf8')).toContain('env B=2');

  // Beside the button, in the text's colour.
  const button = (await importButton.boundingBox())!;
  const shown = (await notice.locator('.notice').boundingBox())!;
  expect(Math.abs(shown.y - (button.y + button.height))).toBeLessThan(80);
  const colours = await notice
    .locator('.notice')
    .evaluate((node) => [getComputedStyle(node).color, getComputedStyle(document.body).color]);
  expect(colours[0]).toBe(colours[1]);

  // Held by the pointer, it outlasts its time; let go, it goes when the time is up.
  await notice.locator('.notice').hover();
  await page.clock.fastForward(30_000);
  await expect(notice.getByRole('button', { name: 'Undo' })).toBeVisible();
  await page.mouse.move(0, 0);
  await page.clock.fastForward(10_000);
  await expect(notice).toHaveCount(0);

  // The import stays.
  expect(readFileSync(launchFile(ws, 'dev'), 'utf8')).toContain('env B=2');
});
