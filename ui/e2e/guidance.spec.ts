// What leads a newcomer on: one dialog style (Cancel first, the default action last, focus
// inside), findings that lead to their field, the focus after "+" and "−", and the words.
import type { Page } from '@playwright/test';
import { openEditor } from './editorPage';
import { expect, test } from './harness';
import { freePort } from './ports';
import { StubLog, stubbedServe } from './stubs';

const footer = (page: Page) => page.getByRole('dialog').locator('.dialog-footer button');

async function focusedText(page: Page): Promise<string> {
  return page.evaluate(() => (document.activeElement as HTMLElement | null)?.innerText?.trim() ?? '');
}

test('every dialog puts Cancel first and the default action last, and takes the focus', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  const log = await new StubLog(app.home).ready();
  log.engineDown(true);
  await openEditor(page, app);

  const dialogs = [
    { opener: 'New launch', buttons: ['Cancel', 'Create'], focused: 'field' },
    { opener: 'Clone', buttons: ['Cancel', 'Clone'], focused: 'field' },
    { opener: 'Delete', buttons: ['Cancel', 'Delete'], focused: 'Cancel' },
    { opener: 'Show Command', buttons: ['Close', 'Copy to clipboard'], focused: 'Copy to clipboard' },
    { opener: 'Clear Cache', buttons: ['Close', 'Clear'], focused: 'Close' },
    { opener: 'Why?', buttons: ['Close', 'Check again'], focused: 'Check again' },
  ];
  for (const { opener, buttons, focused } of dialogs) {
    await page.getByRole('button', { name: opener, exact: true }).click();
    await expect(page.getByRole('dialog')).toBeVisible();
    const shown = (await footer(page).allInnerTexts()).map((text) => text.trim());
    expect([shown[0], shown.at(-1)], opener).toEqual(buttons);
    if (focused === 'field') await expect(page.getByRole('dialog').getByRole('textbox')).toBeFocused();
    else expect(await focusedText(page), opener).toBe(focused);
    await page.keyboard.press('Escape');
    await expect(page.getByRole('dialog')).toHaveCount(0);
  }

  // The destructive action is red; nothing is deleted without it.
  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  await expect(footer(page).last()).toHaveClass(/destructive/);
  await footer(page).first().click();
  await expect(page.getByRole('combobox', { name: 'Launch', exact: true })).toHaveValue('local:default');
});

test('findings: errors first, named, and each leads to its field', async ({ page, serve }) => {
  const app = await serve(
    stubbedServe({
      workspace: {
        '.pondrel/local/launches/default.conf': `bind 0.0.0.0\nport ${await freePort()}:80\nport abc:80\nmemory 8x\n`,
      },
    }),
  );
  await openEditor(page, app);
  const summary = page.getByRole('status', { name: 'Launch checks' });
  await expect(summary).toContainText('2 errors, 1 warning');
  const items = (await summary.getByRole('listitem').allInnerTexts()).map((text) => text.split(':')[0]);
  expect(items).toEqual(['Error', 'Error', 'Warning']);

  // The closed Network section shows that it holds an error, apart from its "changed" dot.
  const network = page.getByRole('button', { name: /^Network/ });
  await expect(network.locator('.error-mark')).toHaveAttribute('data-tooltip', 'Holds an error: open to see it');
  await expect(network.locator('.dirty-dot')).toHaveAttribute('data-tooltip', 'Changed from its default');

  // A click opens the section and focuses the field, which is invalid and described by its finding.
  await summary.getByRole('button', { name: /Network: Host port "abc"/ }).click();
  const host = page.getByRole('textbox', { name: 'Host port 2' });
  await expect(host).toBeFocused();
  await expect(host).toHaveAttribute('aria-invalid', 'true');
  await expect(host).toHaveAccessibleDescription(/^Error: Host port "abc"/);
  await expect(page.getByRole('textbox', { name: 'Host port 1' })).not.toHaveAttribute('aria-invalid', 'true');
  await expect(network.locator('.error-mark')).toHaveCount(0);

  await summary.getByRole('button', { name: /Resources: / }).click();
  await expect(page.getByRole('combobox', { name: 'Memory' })).toBeFocused();
});

test('"+" focuses the new row; "−" the row that takes its place, then "+"', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  await openEditor(page, app);
  await page.getByRole('button', { name: 'Network', exact: true }).click();
  const add = page.getByRole('button', { name: 'Add port mapping' });
  await add.click();
  await expect(page.getByRole('textbox', { name: 'Host port 1' })).toBeFocused();
  await page.keyboard.type('8080');
  await add.click();
  await expect(page.getByRole('textbox', { name: 'Host port 2' })).toBeFocused();

  await page.getByRole('button', { name: 'Remove port mapping 1' }).click();
  await expect(page.getByRole('textbox', { name: 'Host port 1' })).toBeFocused();
  await expect(page.getByRole('textbox', { name: 'Host port 1' })).toHaveValue('');
  await page.getByRole('button', { name: 'Remove port mapping 1' }).click();
  await expect(add).toBeFocused();
});

test('the words: display name, Rebuilding, the launch file behind Show Command', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  await new StubLog(app.home).ready();
  await openEditor(page, app);
  await expect(page.locator('.workspace-bar')).toContainText('Display name');

  await page.getByRole('button', { name: 'Rebuild' }).click();
  await expect(page.locator('.run-notice')).toHaveText(/^Rebuilding default in /);

  await page.getByRole('button', { name: 'Show Command' }).click();
  await expect(page.getByRole('dialog')).toContainText(
    'The launcher reads the other settings from the launch file .pondrel/local/launches/default.conf.',
  );
});

test("the window's Ctrl+N asks for a new launch, unless a box is open", async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  await openEditor(page, app);
  const askNew = () =>
    page.evaluate(() => (window as { pondrelShell?: { newLaunch(): Promise<void> } }).pondrelShell?.newLaunch());
  await askNew();
  await expect(page.getByRole('dialog', { name: 'New Launch' })).toBeVisible();
  await askNew();
  await expect(page.getByRole('dialog')).toHaveCount(1);
  await page.keyboard.type('next');
  await page.keyboard.press('Enter');
  await expect(page.getByRole('combobox', { name: 'Launch', exact: true })).toHaveValue('local:next');
});
