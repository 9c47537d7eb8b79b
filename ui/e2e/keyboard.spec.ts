// The editor with the keyboard alone: every control in a sensible order, each list and dialog
// opened and closed, tooltips read by focus, and a run with Ctrl+Enter.

import type { Locator, Page } from '@playwright/test';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { recordCommands, settle } from './editorPage';
import { expect, test, type Served } from './harness';
import { freePort } from './ports';
import { StubLog, stubbedServe } from './stubs';

/** A short name for the focused element: its label, else its text. */
function focusedName(page: Page): Promise<string> {
  return page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return '(body)';
    const labelled = element.getAttribute('aria-label');
    if (labelled) return labelled;
    const label = (element as HTMLInputElement).labels?.[0]?.textContent?.trim();
    if (label) return label;
    return element.textContent?.trim().replace(/\s+/g, ' ') ?? element.tagName;
  });
}

async function tabNames(page: Page, count: number): Promise<string[]> {
  const names: string[] = [];
  for (let i = 0; i < count; i++) {
    await page.keyboard.press('Tab');
    names.push(await focusedName(page));
  }
  return names;
}

/** Tabs until `name` has the focus, and fails after `limit` presses. */
async function tabTo(page: Page, name: string, limit = 60): Promise<void> {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    if ((await focusedName(page)) === name) return;
  }
  throw new Error(`Tab never reached "${name}"`);
}

/** The tooltip text an element shows now, or null while its bubble is hidden. */
function shownTooltip(element: Locator): Promise<string | null> {
  return element.evaluate((node) => {
    const style = getComputedStyle(node, '::after');
    return style.visibility === 'visible' ? node.getAttribute('data-tooltip') : null;
  });
}

/** Takes the focus off everything: the next Tab starts at the top of the window. */
async function startOver(page: Page): Promise<void> {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  // The browser goes on from where the focus was unless a click sets a new starting point: the
  // header's padding, which does nothing.
  await page.mouse.click(2, 2);
}

async function openEditor(page: Page, app: Served): Promise<void> {
  await page.goto(app.url);
  await expect(page.locator('.status-right')).toContainText('Pondrel v');
  await startOver(page);
}

test('Tab reaches every control of the editor in reading order', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  await openEditor(page, app);

  expect(await tabNames(page, 18)).toEqual([
    'Workspace directory',
    'Browse',
    'Display name',
    'Launch',
    'New launch',
    'New from…',
    'Clone',
    'Rename',
    'Delete',
    'Local',
    'Launch file',
    'Open in editor',
    'Show in Files',
    'Agent',
    'Args',
    'Memory',
    'CPUs',
    'GPU',
  ]);
  const headers = ['Languages', 'Docker & Caching', 'Network', 'Volumes', 'Profiles', 'Configuration', 'Packages'];
  expect(await tabNames(page, 9)).toEqual([...headers, 'Environment Variables', 'Advanced']);
  // With the engine running, both run buttons take the focus.
  expect(await tabNames(page, 4)).toEqual(['Run', 'Rebuild', 'Clear Cache', 'Show Command']);
});

test('with every section open, Tab reaches each control once, in document order', async ({ page, serve }) => {
  const app = await serve(
    stubbedServe({
      workspace: {
        '.pondrel/config.work/.keep': '',
        '.pondrel/local/launches/default.conf': `agent claude\nport ${await freePort()}:80\nvolume /srv:/data:ro\nenv TOKEN=s3cret\n`,
      },
    }),
  );
  await openEditor(page, app);
  for (const header of await page.locator('.section-header').all()) await header.click();
  await startOver(page);

  // What the keyboard should reach: every control but the combo toggles (the field's arrows do
  // their work) and the unchecked radio of a group (the arrows move within it).
  const expected = await page.evaluate(() => {
    const controls = [...document.querySelectorAll<HTMLElement>('input, select, button, [tabindex="0"]')].filter(
      (element) =>
        element.tabIndex >= 0 &&
        element.getClientRects().length > 0 &&
        !(element instanceof HTMLInputElement && element.type === 'radio' && !element.checked),
    );
    controls.forEach((element, index) => (element.dataset.order = String(index)));
    return controls.length;
  });
  const reached: string[] = [];
  for (let i = 0; i < expected + 5; i++) {
    await page.keyboard.press('Tab');
    const order = await page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.order ?? null);
    if (order === null || reached.includes(order)) break;
    reached.push(order);
  }
  expect(reached).toEqual(Array.from({ length: expected }, (_, index) => String(index)));
});

test('sections and combo lists open and close by keyboard; a list closes when the focus leaves it', async ({
  page,
  serve,
}) => {
  const app = await serve(stubbedServe({ workspace: true }));
  await openEditor(page, app);

  // A section header opens with Enter and closes with Space.
  await tabTo(page, 'Network');
  const network = page.getByRole('button', { name: 'Network' });
  await page.keyboard.press('Enter');
  await expect(network).toHaveAttribute('aria-expanded', 'true');
  await expect(page.getByLabel('Bind address')).toBeVisible();
  await page.keyboard.press('Space');
  await expect(network).toHaveAttribute('aria-expanded', 'false');

  // The Memory list opens with the focus, chooses with the arrows and Enter, closes on Escape.
  await startOver(page);
  await tabTo(page, 'Memory');
  const memory = page.getByRole('listbox', { name: 'Memory presets' });
  await expect(memory).toBeVisible();
  await expect(page.getByRole('combobox', { name: 'Memory' })).toHaveValue('auto');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await expect(memory).toHaveCount(0);
  await expect(page.getByRole('combobox', { name: 'Memory' })).toHaveValue('4g');
  await page.keyboard.press('ArrowDown');
  await expect(memory).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(memory).toHaveCount(0);

  // Tab out of an open list closes it, so it never lies over the next control.
  await page.keyboard.press('ArrowDown');
  await expect(memory).toBeVisible();
  await page.keyboard.press('Tab');
  await expect(memory).toHaveCount(0);
  expect(await focusedName(page)).toBe('CPUs');
  const cpus = page.getByRole('listbox', { name: 'CPUs presets' });
  await expect(cpus).toBeVisible();
  await page.keyboard.press('Shift+Tab');
  await expect(cpus).toHaveCount(0);
  await expect(memory).toBeVisible();
  await page.keyboard.press('Escape');
});

test('the recents list opens, walks, closes on Escape and when the focus leaves', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  await openEditor(page, app);
  const second = join(app.root, 'second');
  mkdirSync(second);
  await app.queuePicks([second]);
  await startOver(page);
  await tabTo(page, 'Browse');
  await page.keyboard.press('Enter');
  await expect(page.getByRole('textbox', { name: 'Workspace directory' })).toHaveValue(second);

  const toggle = page.getByRole('button', { name: 'Recent workspaces' });
  const list = page.getByRole('list', { name: 'Recent workspaces' });
  await toggle.focus();
  await page.keyboard.press('Enter');
  await expect(list).toBeVisible();
  await expect(toggle).toHaveAttribute('aria-expanded', 'true');
  await page.keyboard.press('Tab');
  await expect(list.locator('.recent-item').nth(0)).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(list).toHaveCount(0);
  await expect(toggle).toBeFocused();

  // Past the last item the focus leaves the list, and the list closes.
  await page.keyboard.press('Enter');
  await expect(list).toBeVisible();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await expect(list).toHaveCount(0);
  expect(await focusedName(page)).toBe('Display name');

  // The arrows open the list from the toggle and walk it; Enter opens the chosen workspace.
  await toggle.focus();
  await page.keyboard.press('ArrowDown');
  await expect(list.locator('.recent-item').nth(0)).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await expect(list.locator('.recent-item').nth(1)).toBeFocused();
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await expect(list).toHaveCount(0);
  await expect(page.getByRole('textbox', { name: 'Workspace directory' })).toHaveValue(app.workspace!);
});

test('dialogs take the focus, keep it inside, close on Escape and give it back', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  await new StubLog(app.home).ready();
  await openEditor(page, app);

  for (const { opener, name, inside } of [
    { opener: 'Show Command', name: 'Command Line', inside: ['Copy to clipboard', 'Close', 'Close dialog'] },
    {
      opener: 'Clear Cache',
      name: 'Clear Cache',
      inside: ['Clear all workspaces (global)', 'Clear', 'Close', 'Close dialog'],
    },
  ]) {
    await startOver(page);
    await tabTo(page, opener);
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name });
    await expect(dialog).toBeVisible();
    expect(await dialog.evaluate((node) => node.contains(document.activeElement))).toBe(true);

    // Twice round: Tab never reaches the page behind the backdrop.
    const seen = await tabNames(page, inside.length * 2);
    expect(new Set(seen)).toEqual(new Set(inside));
    const back = [];
    for (let i = 0; i < inside.length; i++) {
      await page.keyboard.press('Shift+Tab');
      back.push(await focusedName(page));
    }
    expect(new Set(back)).toEqual(new Set(inside));

    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
    expect(await focusedName(page)).toBe(opener);
  }

  // Clear Cache by keyboard: Space checks the box, Enter on the button clears, the result shows.
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Clear Cache' });
  await tabTo(page, 'Clear all workspaces (global)', 5);
  await page.keyboard.press('Space');
  await page.keyboard.press('Tab');
  expect(await focusedName(page)).toBe('Close');
  await page.keyboard.press('Tab');
  expect(await focusedName(page)).toBe('Clear All');
  await page.keyboard.press('Enter');
  await expect(dialog.getByRole('status')).toContainText('cleaned: --clean-global');
  await tabTo(page, 'Close', 5);
  await page.keyboard.press('Enter');
  await expect(dialog).toHaveCount(0);
  expect(await focusedName(page)).toBe('Clear Cache');
});

test('tooltips show on keyboard focus: the stopped engine on Run, a field in its wrapper', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  const log = await new StubLog(app.home).ready();
  log.engineDown(true);
  await openEditor(page, app);
  await expect(page.locator('.status-left')).toHaveText('Docker not running');

  // Run stays in the Tab order while disabled, so its reason can be read.
  const runTip = page.locator('.run-tip');
  expect(await shownTooltip(runTip)).toBeNull();
  await tabTo(page, 'Run');
  await expect.poll(() => shownTooltip(runTip)).toBe('Docker not running');
  await expect(page.getByRole('button', { name: 'Run', exact: true })).toHaveAccessibleDescription(
    'Docker not running',
  );
  // Enter on the disabled button runs nothing: by the round trip that follows it, the page has
  // sent no command of a run (the first would go out at once).
  const sent = recordCommands(page);
  await page.keyboard.press('Enter');
  await settle(page, app);
  expect(sent.filter((command) => command !== 'get_initial_workspace')).toEqual([]);
  expect(log.launcherArgs()).toBeNull();
  await page.keyboard.press('Tab');
  expect(await shownTooltip(runTip)).toBeNull();

  await startOver(page);
  await tabTo(page, 'Memory');
  await expect.poll(() => shownTooltip(page.locator('.combo').first())).toBe('auto, 8g, 50%, etc.');
});

test('Ctrl+Enter runs from any control', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  const log = await new StubLog(app.home).ready();
  await openEditor(page, app);
  await tabTo(page, 'Args');
  await page.keyboard.type('--fast');
  await page.keyboard.press('Control+Enter');
  await expect.poll(() => log.launcherArgs()?.at(-1)).toBe('--fast');
  expect(log.launcherArgs()?.slice(0, 4)).toEqual(['--path', app.workspace, '--launch', 'default']);
});
