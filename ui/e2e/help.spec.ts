// Help where the desktop has no viewer for manual pages, end to end against pondrel-serve: the
// window shell asks the page to show the manual (as its "manual" action does), and the page shows
// the manual page this build installs, read by the backend.

import { openEditor } from './editorPage';
import { expect, test } from './harness';
import { stubbedServe } from './stubs';

test('Help shows the installed manual page in the window, and Close gives the editor back', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: { '.pondrel/launches/team.conf': 'memory 6g\n' } }));
  await openEditor(page, app);
  await page.evaluate(() => window.pondrelShell?.showManual());

  const manual = page.getByRole('dialog', { name: 'Manual' });
  await expect(manual.getByRole('article', { name: 'pondrel-ui(1)' })).toBeVisible();
  for (const heading of ['NAME', 'SYNOPSIS', 'OPTIONS', 'KEYS', 'FILES', 'SEE ALSO']) {
    await expect(manual.getByRole('heading', { name: heading, exact: true })).toBeVisible();
  }
  // Options are tagged paragraphs, the names in bold; the keys come from the app's table.
  await expect(manual.locator('dt b', { hasText: '--version' })).toBeVisible();
  await expect(manual.getByRole('term').filter({ hasText: /^F1$/ })).toBeVisible();
  await expect(manual).not.toContainText('\\f');

  await manual.getByRole('button', { name: 'Close', exact: true }).click();
  await expect(manual).toHaveCount(0);
  await expect(page.getByRole('combobox', { name: 'Memory' })).toHaveValue('6g');
});
