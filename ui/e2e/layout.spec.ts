/// <reference types="node" />
// Where things are at a small screen and a common laptop's, against pondrel-serve: the room left
// for editing while findings show, the field being typed in kept clear of them, the launch file's
// name in view. Screenshots of both go to test-artifacts/screenshots.

import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchFile, openNewWorkspace, settle } from './editorPage';
import { expect, test } from './harness';
import { freePort } from './ports';
import { stubbedServe } from './stubs';

const screenshots = resolve(fileURLToPath(import.meta.url), '../../../test-artifacts/screenshots');

// Enough to edit in: a section header and a few rows with their findings.
const EDITOR_ROOM = 300;

for (const size of [
  { width: 800, height: 600 },
  { width: 1366, height: 768 },
]) {
  const name = `${size.width}x${size.height}`;

  test(`${name}: findings leave room to edit and never cover the field being typed in`, async ({ page, serve }) => {
    await page.setViewportSize(size);
    const app = await serve(stubbedServe({ workspace: true }));
    await openNewWorkspace(page, app);
    const editor = page.locator('main.content');
    for (const section of ['Volumes', 'Network']) {
      await page.getByRole('button', { name: section, exact: true }).click();
    }
    const add = page.getByRole('button', { name: 'Add port mapping' });
    for (let row = 1; row <= 4; row++) {
      await add.click();
      await page.getByRole('textbox', { name: `Host port ${row}` }).fill(String(await freePort()));
      if (row < 4) await page.getByRole('textbox', { name: `Container port ${row}` }).fill('80');
    }
    await settle(page, app);
    await expect(page.getByRole('status', { name: 'Launch checks' })).toBeHidden();

    // The last row at the bottom edge of the editor, where the findings panel grows into.
    const field = page.getByRole('textbox', { name: 'Container port 4' });
    await field.evaluate((node) => node.scrollIntoView({ block: 'end' }));
    await field.pressSequentially('70000');
    await page.getByRole('textbox', { name: 'Bind address' }).fill('0.0.0.0');
    await field.focus();
    await field.pressSequentially('0');
    await expect(page.getByRole('status', { name: 'Launch checks' })).toContainText('1 error, 1 warning');
    await expect(field).toBeFocused();

    const room = (await editor.boundingBox())!;
    expect(room.height).toBeGreaterThanOrEqual(EDITOR_ROOM);
    await expect
      .poll(async () => {
        const box = (await field.boundingBox())!;
        return Math.round(box.y) >= room.y && Math.round(box.y + box.height) <= room.y + room.height;
      })
      .toBe(true);

    // The launch file: its end in view, the whole path in the tooltip.
    const path = page.getByRole('textbox', { name: 'Launch file' });
    await expect(path).toHaveValue(launchFile(app.workspace!));
    expect(await path.evaluate((node) => node.scrollLeft + node.clientWidth >= node.scrollWidth - 1)).toBe(true);
    await expect(page.locator('.path-box')).toHaveAttribute('data-tooltip', launchFile(app.workspace!));

    await page.screenshot({ path: join(screenshots, `editor-${name}.png`) });
  });
}
