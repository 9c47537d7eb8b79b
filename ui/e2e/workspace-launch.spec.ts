// The workspace and launch bars, end to end against pondrel-serve: every result is checked on
// disk (launch files, workspaces.json), not only on screen.

import type { Page } from '@playwright/test';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { answerDialogs, launchFile, launchesOnDisk, openEditor, recordCommands, registry, settle } from './editorPage';
import { expect, test, type Served, type ServeOptions } from './harness';
import { stubbedServe } from './stubs';

const ARTIFACTS = resolve(dirname(fileURLToPath(import.meta.url)), '../../test-artifacts');

const selector = (page: Page) => page.getByRole('combobox', { name: 'Launch', exact: true });
const radio = (page: Page, name: 'Local' | 'Shared') => page.getByRole('radio', { name });

async function serveEditor(page: Page, serve: (o?: ServeOptions) => Promise<Served>, options: ServeOptions = {}) {
  const app = await serve(stubbedServe({ workspace: true, ...options }));
  await openEditor(page, app);
  return app;
}

async function expectTitle(app: Served, title: string): Promise<void> {
  await expect.poll(async () => (await app.state()).title).toBe(title);
}

test('first start shows the welcome screen; a chosen folder opens a new local "default"', async ({ page, serve }) => {
  const app = await serve(stubbedServe());
  const folder = join(app.root, 'first project');
  mkdirSync(folder);
  await page.goto(app.url);
  await expect(page.getByRole('heading', { name: 'Pondrel' })).toBeVisible();
  await expect(page.getByText('Select a workspace directory to get started.')).toBeVisible();

  // A cancelled picker leaves the welcome screen up.
  await app.queuePicks([null, folder]);
  await page.getByRole('button', { name: 'Browse...' }).click();
  await expect.poll(async () => (await app.state()).pendingPicks).toBe(1);
  await expect(page.getByText('Select a workspace directory to get started.')).toBeVisible();

  await page.getByRole('button', { name: 'Browse...' }).click();
  await expect(page.getByRole('heading', { name: 'Agent & Command' })).toBeVisible();
  await expect(page.getByRole('textbox', { name: 'Workspace directory' })).toHaveValue(folder);
  await expect(selector(page)).toHaveValue('local:default');
  await expect.poll(() => existsSync(launchFile(folder, 'default'))).toBe(true);
  await expect
    .poll(() => registry(app))
    .toEqual({
      workspaces: [{ path: folder, displayName: '', lastLaunch: { name: 'default', shared: false } }],
      lastUsed: folder,
    });
  await expectTitle(app, 'first project: default - Pondrel');
  expect((await app.state()).pickRequests.map((request) => request.service)).toEqual(['pick_folder', 'pick_folder']);
});

test('New, Clone with unsaved edits, Rename and Delete act on the launch files', async ({ page, serve }) => {
  const app = await serveEditor(page, serve);
  const ws = app.workspace!;
  const dialogs = answerDialogs(page);
  await expect(selector(page)).toHaveValue('local:default');

  // New: a trimmed name in the selected launch's scope, with the default record.
  dialogs.next('  dev ');
  await page.getByRole('button', { name: 'New launch' }).click();
  await expect(selector(page)).toHaveValue('local:dev');
  expect(existsSync(launchFile(ws, 'dev'))).toBe(true);
  await expectTitle(app, 'workspace: dev - Pondrel');

  // New with a taken name leaves that launch alone and says so in the box, which keeps the name.
  const before = readFileSync(launchFile(ws, 'dev'), 'utf8');
  dialogs.next('dev');
  await page.getByRole('button', { name: 'New launch' }).click();
  const prompt = page.getByRole('dialog', { name: 'New Launch' });
  await expect(prompt.getByRole('textbox', { name: 'Launch name' })).toHaveAccessibleDescription(
    'A launch named "dev" already exists.',
  );
  await expect(prompt.getByRole('textbox', { name: 'Launch name' })).toHaveValue('dev');
  await page.keyboard.press('Escape');
  await expect(prompt).toHaveCount(0);
  expect(readFileSync(launchFile(ws, 'dev'), 'utf8')).toBe(before);

  // Clone right after an edit: the copy and the original both get it.
  await page.getByRole('combobox', { name: 'Agent' }).selectOption('claude');
  dialogs.next(null);
  await page.getByRole('button', { name: 'Clone' }).click();
  await expect.poll(() => dialogs.said.at(-1)).toBe('Clone Launch [dev-copy]');
  dialogs.next('dev-copy');
  await page.getByRole('button', { name: 'Clone' }).click();
  await expect(selector(page)).toHaveValue('local:dev-copy');
  expect(readFileSync(launchFile(ws, 'dev-copy'), 'utf8')).toContain('agent claude\n');
  expect(readFileSync(launchFile(ws, 'dev'), 'utf8')).toContain('agent claude\n');

  // Rename: Escape keeps the name, Enter commits the trimmed text.
  await page.getByRole('button', { name: 'Rename' }).click();
  const field = page.getByRole('textbox', { name: 'Launch name' });
  await expect(field).toBeFocused();
  await field.fill('ignored');
  await field.press('Escape');
  await expect(selector(page)).toHaveValue('local:dev-copy');
  await page.getByRole('button', { name: 'Rename' }).click();
  await field.fill('  review  ');
  await field.press('Enter');
  await expect(selector(page)).toHaveValue('local:review');
  expect(launchesOnDisk(ws)).toEqual(['default', 'dev', 'review']);
  expect(readFileSync(launchFile(ws, 'review'), 'utf8')).toContain('agent claude\n');
  await expectTitle(app, 'workspace: review - Pondrel');

  // Delete: a cancel keeps the launch; deleting the last one recreates a local "default".
  dialogs.next(false);
  await page.getByRole('button', { name: 'Delete' }).click();
  await expect
    .poll(() => dialogs.said.at(-1))
    .toBe('Delete launch "review"?\nIts file is removed from the local launches.');
  expect(launchesOnDisk(ws)).toEqual(['default', 'dev', 'review']);
  const steps = [
    { onDisk: ['default', 'dev'], selected: 'local:default' },
    { onDisk: ['dev'], selected: 'local:dev' },
    { onDisk: ['default'], selected: 'local:default' },
  ];
  for (const { onDisk, selected } of steps) {
    dialogs.next(true);
    await page.getByRole('button', { name: 'Delete' }).click();
    await expect(selector(page)).toHaveValue(selected);
    await expect.poll(() => launchesOnDisk(ws)).toEqual(onDisk);
  }
  expect(readFileSync(launchFile(ws, 'default'), 'utf8')).not.toContain('agent claude');
});

test('the scope radios move the launch file; a clash leaves both files and the radios', async ({ page, serve }) => {
  const app = await serveEditor(page, serve, {
    workspace: {
      '.pondrel/local/launches/dev.conf': 'agent gemini\n',
      '.pondrel/launches/dev.conf': 'agent codex\n',
      '.pondrel/local/launches/solo.conf': 'agent aider\n',
    },
  });
  const ws = app.workspace!;
  const secondary = page.locator('.launch-bar .text-secondary');
  await expect(selector(page)).toHaveValue('local:dev');
  await expect(secondary).toHaveText('Gitignored, may contain secrets');

  // The backend refuses (dev exists in both scopes); the radios stay on the old scope.
  const refused = page.waitForResponse(
    (response) => response.url().endsWith('/ipc') && response.request().postDataJSON().name === 'move_launch',
  );
  await radio(page, 'Shared').click();
  expect(await (await refused).json()).toEqual({ error: "Launch 'dev' already exists in shared launches" });
  await expect(radio(page, 'Local')).toBeChecked();
  expect(readFileSync(launchFile(ws, 'dev'), 'utf8')).toContain('agent gemini');
  expect(readFileSync(launchFile(ws, 'dev', true), 'utf8')).toContain('agent codex');
  await expect(secondary).toHaveText('Gitignored, may contain secrets');

  await selector(page).selectOption('local:solo');
  await radio(page, 'Shared').click();
  await expect(selector(page)).toHaveValue('shared:solo');
  await expect(radio(page, 'Shared')).toBeChecked();
  await expect(secondary).toHaveText('Committed to git');
  expect(existsSync(launchFile(ws, 'solo'))).toBe(false);
  expect(readFileSync(launchFile(ws, 'solo', true), 'utf8')).toContain('agent aider');
  await expect(page.getByRole('combobox', { name: 'Agent' })).toHaveValue('aider');

  await radio(page, 'Local').click();
  await expect(selector(page)).toHaveValue('local:solo');
  await expect(radio(page, 'Local')).toBeChecked();
  expect(existsSync(launchFile(ws, 'solo', true))).toBe(false);
  expect(existsSync(launchFile(ws, 'solo'))).toBe(true);
});

test('recents and display names persist in workspaces.json; the title follows', async ({ page, serve }) => {
  const app = await serveEditor(page, serve);
  const first = app.workspace!;
  const second = join(app.root, 'second');
  mkdirSync(second);
  await expectTitle(app, 'workspace: default - Pondrel');
  await expect(page.getByRole('button', { name: 'Recent workspaces' })).toHaveCount(0);
  // Each workspace remembers the launch it was left on.
  const onDefault = { lastLaunch: { name: 'default', shared: false } };

  // A display name is stored after its pause, as typed.
  await page.getByRole('textbox', { name: 'Display name' }).fill('Api ');
  await expectTitle(app, 'Api : default - Pondrel');
  expect(registry(app).workspaces).toEqual([{ path: first, displayName: 'Api ', ...onDefault }]);

  // Browse to a second workspace: it goes first, and the recents toggle appears.
  await app.queuePicks([second]);
  await page.getByRole('button', { name: 'Browse', exact: true }).click();
  await expect(page.getByRole('textbox', { name: 'Workspace directory' })).toHaveValue(second);
  await expectTitle(app, 'second: default - Pondrel');
  await expect.poll(() => existsSync(launchFile(second, 'default'))).toBe(true);
  await expect
    .poll(() => registry(app))
    .toEqual({
      workspaces: [
        { path: second, displayName: '', ...onDefault },
        { path: first, displayName: 'Api ', ...onDefault },
      ],
      lastUsed: second,
    });
  await expect(page.getByRole('textbox', { name: 'Display name' })).toHaveValue('');

  const toggle = page.getByRole('button', { name: 'Recent workspaces' });
  await toggle.click();
  const items = page.getByRole('list', { name: 'Recent workspaces' }).locator('.recent-item');
  await expect(items.locator('.recent-name')).toHaveText(['second', 'Api ']);
  await expect(items.locator('.recent-path')).toHaveText([second, first]);
  await expect(items.nth(0)).toHaveClass(/active/);
  await page.locator('.content').click({ position: { x: 5, y: 5 } });
  await expect(page.getByRole('list', { name: 'Recent workspaces' })).toHaveCount(0);

  // A name typed just before switching still lands on the workspace it was typed for.
  await page.getByRole('textbox', { name: 'Display name' }).fill('Web');
  await toggle.click();
  await items.nth(1).click();
  await expect(page.getByRole('list', { name: 'Recent workspaces' })).toHaveCount(0);
  await expect(page.getByRole('textbox', { name: 'Workspace directory' })).toHaveValue(first);
  await expect(page.getByRole('textbox', { name: 'Display name' })).toHaveValue('Api ');
  await expectTitle(app, 'Api : default - Pondrel');
  // Choosing a recent workspace neither reorders the list nor records it as last used.
  await expect
    .poll(() => registry(app))
    .toEqual({
      workspaces: [
        { path: second, displayName: 'Web', ...onDefault },
        { path: first, displayName: 'Api ', ...onDefault },
      ],
      lastUsed: second,
    });
});

test('long recent paths break to fit the list, which never scrolls sideways', async ({ page, serve }) => {
  const segment = 'a-folder-name-long-enough-to-need-more-than-one-line-of-the-list';
  // Only folders that exist are offered.
  const base = mkdtempSync(join(tmpdir(), 'pondrel-e2e-recents-'));
  try {
    const paths = Array.from({ length: 12 }, (_, i) => join(base, segment, `${segment}-${i}`, `NoSpacesInItsName${i}`));
    for (const path of paths) mkdirSync(path, { recursive: true });
    const app = await serveEditor(page, serve, {
      homeFiles: {
        '.pondrel/workspaces.json': JSON.stringify({
          workspaces: paths.map((path) => ({ path, displayName: '' })),
          lastUsed: '',
        }),
      },
    });
    expect(registry(app).workspaces).toHaveLength(13);
    await page.getByRole('button', { name: 'Recent workspaces' }).click();
    const list = page.getByRole('list', { name: 'Recent workspaces' });
    await expect(list.locator('.recent-path')).toHaveCount(13);
    // Every path is whole inside the list, and the wheel scrolls it down but never sideways.
    const listBox = (await list.boundingBox())!;
    for (const path of await list.locator('.recent-path').all()) {
      const box = (await path.boundingBox())!;
      expect(box.x).toBeGreaterThanOrEqual(listBox.x);
      expect(box.x + box.width).toBeLessThanOrEqual(listBox.x + listBox.width);
    }
    expect(listBox.x + listBox.width).toBeLessThanOrEqual(page.viewportSize()!.width);
    await list.hover();
    await page.mouse.wheel(300, 100);
    await expect.poll(() => list.evaluate((element) => element.scrollTop)).toBeGreaterThan(0);
    expect(await list.evaluate((element) => element.scrollLeft)).toBe(0);
  } finally {
    rmSync(base, { recursive: true, force: true });
  }
});

test('each workspace opens on its last launch; a removed one leaves workspaces.json, not the disk', async ({
  page,
  serve,
}) => {
  const app = await serveEditor(page, serve, {
    workspace: {
      '.pondrel/local/launches/a.conf': 'agent gemini\n',
      '.pondrel/local/launches/b.conf': 'agent codex\n',
    },
  });
  const first = app.workspace!;
  const [second, third] = [join(app.root, 'second'), join(app.root, 'third')];
  mkdirSync(second);
  mkdirSync(third);
  await expect(selector(page)).toHaveValue('local:a');
  await selector(page).selectOption('local:b');
  await expect
    .poll(() => registry(app).workspaces.find((entry) => entry.path === first)?.lastLaunch)
    .toEqual({ name: 'b', shared: false });

  await app.queuePicks([second, third]);
  const browse = page.getByRole('button', { name: 'Browse', exact: true });
  const directory = page.getByRole('textbox', { name: 'Workspace directory' });
  await browse.click();
  await expect(directory).toHaveValue(second);
  await browse.click();
  await expect(directory).toHaveValue(third);
  await expect(selector(page)).toHaveValue('local:default');

  const toggle = page.getByRole('button', { name: 'Recent workspaces' });
  await toggle.click();
  await page.getByRole('button', { name: /^workspace / }).click();
  await expect(directory).toHaveValue(first);
  await expect(selector(page)).toHaveValue('local:b');

  await toggle.click();
  await page.getByRole('button', { name: 'Remove second from list' }).click();
  await expect.poll(() => registry(app).workspaces.map((entry) => entry.path)).toEqual([third, first]);
  await expect(page.getByRole('list', { name: 'Recent workspaces' }).locator('.recent-name')).toHaveText([
    'third',
    'workspace',
  ]);
  expect(existsSync(second)).toBe(true);
  expect(launchesOnDisk(second)).toEqual(['default']);
});

test('an edit followed at once by choosing another launch lands in the launch it was made on', async ({
  page,
  serve,
}) => {
  // The page's clock, so that the save's pause can be run past without waiting for it.
  await page.clock.install();
  const app = await serveEditor(page, serve, {
    workspace: {
      '.pondrel/local/launches/a.conf': 'agent gemini\n',
      '.pondrel/local/launches/b.conf': 'agent codex\n',
    },
  });
  const ws = app.workspace!;
  await expect(selector(page)).toHaveValue('local:a');
  await page.getByRole('combobox', { name: 'Agent' }).selectOption('claude');
  await selector(page).selectOption('local:b');
  await expect(page.getByRole('combobox', { name: 'Agent' })).toHaveValue('codex');
  await expect.poll(() => readFileSync(launchFile(ws, 'a'), 'utf8')).toContain('agent claude\n');
  // Well past the pause: nothing was written to b.
  await page.clock.runFor(800);
  await settle(page, app);
  expect(readFileSync(launchFile(ws, 'b'), 'utf8')).toContain('agent codex\n');
  await expectTitle(app, 'workspace: b - Pondrel');
});

test('screenshots of the editor in light and dark mode', async ({ page, serve }) => {
  await serveEditor(page, serve, {
    workspace: { '.pondrel/launches/team.conf': 'agent claude\nmemory 8g\n' },
  });
  mkdirSync(ARTIFACTS, { recursive: true });
  await expect(selector(page)).toHaveValue('shared:team');
  await expect(page.locator('.status-left')).toContainText('docker');

  await page.emulateMedia({ colorScheme: 'light' });
  await expect(page.locator('body')).toHaveCSS('background-color', 'rgb(255, 255, 255)');
  // Buttons fade between schemes: finish the fades before the picture.
  await page.screenshot({ path: join(ARTIFACTS, 'editor-light.png'), animations: 'disabled' });

  // The scheme switches without a reload, to Adwaita's dark greys; accent stays the same.
  await page.emulateMedia({ colorScheme: 'dark' });
  await expect(page.locator('body')).toHaveCSS('background-color', 'rgb(36, 36, 36)');
  await expect(page.locator('body')).toHaveCSS('color', 'rgb(255, 255, 255)');
  await expect(page.getByRole('button', { name: 'Clone' })).toHaveCSS('background-color', 'rgb(48, 48, 48)');
  await page.screenshot({ path: join(ARTIFACTS, 'editor-dark.png'), animations: 'disabled' });
});

test('start-up, opening another launch and a save each take one command besides the probes', async ({
  page,
  serve,
}) => {
  const app = await serve(
    stubbedServe({
      workspace: {
        '.pondrel/launches/a.conf': 'agent gemini\n',
        '.pondrel/launches/b.conf': 'agent codex\n',
      },
    }),
  );
  // What start-up sends, and nothing after it: the watches the window starts once it is up are not start-up's.
  const sent = recordCommands(page);
  await openEditor(page, app);
  await expect(selector(page)).toHaveValue('shared:a');
  const watches = ['list_agents', 'list_runs', 'watch_runs', 'watch_launches'];
  expect(sent.filter((command) => !watches.includes(command)).sort()).toEqual([
    'check_docker_status',
    'get_launcher',
    'start_page',
  ]);

  sent.length = 0;
  await selector(page).selectOption('shared:b');
  await expect(page.getByRole('combobox', { name: 'Agent' })).toHaveValue('codex');
  await settle(page, app);
  expect(sent.filter((command) => !watches.includes(command))).toEqual(['open_launch', 'get_initial_workspace']);
  await expect.poll(() => registry(app).workspaces[0]?.lastLaunch).toEqual({ name: 'b', shared: true });

  sent.length = 0;
  await page.getByRole('combobox', { name: 'Agent' }).selectOption('claude');
  await expect.poll(() => readFileSync(launchFile(app.workspace!, 'b', true), 'utf8')).toContain('agent claude\n');
  await settle(page, app);
  expect(sent.filter((command) => !watches.includes(command))).toEqual(['save_launch', 'get_initial_workspace']);
});
