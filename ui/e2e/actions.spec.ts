// The action bar, its dialogs and the status bar against pondrel-serve, with stub docker,
// terminal and launcher programs (e2e/stubs.ts) standing in for the real ones.

import type { Page } from '@playwright/test';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { answerDialogs, launchFile, openNewWorkspace, recordCommands, settle } from './editorPage';
import { expect, test, type Served } from './harness';
import { ENGINE_VERSION, LAUNCHER_VERSION, StubLog, stubbedServe } from './stubs';

const NOT_FOUND = 'Could not find pondrel launcher script';

function escape(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

async function openEditor(page: Page, app: Served, version = LAUNCHER_VERSION): Promise<void> {
  await openNewWorkspace(page, app);
  await expect(page.getByText(`Pondrel v${version}`, { exact: true })).toBeVisible();
}

async function editAgent(page: Page): Promise<void> {
  await page.getByRole('combobox', { name: 'Agent' }).selectOption('claude');
  await page.getByPlaceholder('e.g. -p "explain this code"').fill('--model big "fix it"');
}

// Start-up sets no timer of its own, so it runs to its end on a stopped clock: the poll's
// period then counts from a known time.
async function stopClock(page: Page): Promise<void> {
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
}

const runButton = (page: Page) => page.getByRole('button', { name: 'Run', exact: true });
const rebuildButton = (page: Page) => page.getByRole('button', { name: 'Rebuild' });

test.describe('with the engine running', () => {
  test('Run right after an edit saves it first; the launcher gets exactly the run arguments', async ({
    page,
    serve,
  }) => {
    const app = await serve(stubbedServe({ workspace: true }));
    const log = await new StubLog(app.home).ready();
    const sent = recordCommands(page);
    await openEditor(page, app);
    await expect(page.getByText(`docker ${ENGINE_VERSION}`, { exact: true })).toBeVisible();
    await expect(page.locator('.status-left .dot')).toHaveClass(/running/);
    await expect(page.locator('.run-tip')).toHaveAttribute('data-tooltip', 'Ctrl+Enter');

    await editAgent(page);
    const afterEdit = sent.length;
    await runButton(page).click();

    await expect
      .poll(() => log.launcherArgs())
      .toEqual(['--path', app.workspace, '--launch', 'default', 'claude', '--', '--model', 'big', 'fix it']);
    // The pre-flight checks also run a pause after the edit; Run's own checks come with
    // prepare_run. The browser reports requests on its own schedule, which may come after the
    // stub's log.
    await expect
      .poll(() => {
        // What follows the start (the runs and agents it makes the window watch) is not Run's.
        const run = sent.slice(afterEdit).filter((command) => command !== 'check_launch');
        return run.slice(0, run.indexOf('run_in_terminal') + 1 || run.length);
      })
      .toEqual(['save_launch', 'prepare_run', 'run_in_terminal']);
    await expect(page.getByRole('status').filter({ hasText: 'Started default in' })).toBeVisible();
    expect(log.launchFileAtRun()).toContain('agent claude\nagent-args --model big "fix it"\n');
    const terminal = log.terminalArgs()!;
    expect(terminal[0]).toBe('-e');
    // A name no other user of /tmp can guess and plant first.
    expect(terminal[1]).toMatch(/\/pondrel-default-[0-9a-f]{16}\.command$/);
    expect(existsSync(terminal[1]!), 'the one-shot script removes itself').toBe(false);
  });

  test('Rebuild adds "--rebuild" after the launch name', async ({ page, serve }) => {
    const app = await serve(stubbedServe({ workspace: true }));
    const log = await new StubLog(app.home).ready();
    await openEditor(page, app);
    // What opening sent is answered: from here on only Run's commands and the editor's checks.
    await settle(page, app);
    const sent = recordCommands(page);
    await rebuildButton(page).click();
    await expect.poll(() => log.launcherArgs()).toEqual(['--path', app.workspace, '--launch', 'default', '--rebuild']);
    // An approved launch with nothing to save: two commands, prepare and start.
    await expect
      .poll(() => {
        const run = sent.filter((command) => command !== 'check_launch');
        return run.slice(0, run.indexOf('run_in_terminal') + 1 || run.length);
      })
      .toEqual(['prepare_run', 'run_in_terminal']);
  });

  test('Show Command shows the quoted line of the edited, unsaved record; Copy says "Copied!"', async ({
    page,
    serve,
    context,
  }) => {
    const app = await serve(stubbedServe({ workspace: true }));
    const log = await new StubLog(app.home).ready();
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
    // With the page's clock stopped the save's pause never ends: what the dialog shows is unsaved.
    await stopClock(page);
    await openEditor(page, app);
    await editAgent(page);
    await page.getByRole('button', { name: 'Show Command' }).click();

    const dialog = page.getByRole('dialog', { name: 'Command Line' });
    await expect(dialog.locator('.command-text')).toHaveText(
      `${log.launcherPath()} --path ${app.workspace} --launch default claude -- --model big 'fix it'`,
    );
    expect(readFileSync(launchFile(app.workspace!), 'utf8')).not.toContain('agent claude');

    await dialog.getByRole('button', { name: 'Copy to clipboard' }).click();
    await expect(dialog.getByRole('button', { name: 'Copied!' })).toBeVisible();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toContain("--model big 'fix it'");
    await page.clock.runFor(2000);
    await expect(dialog.getByRole('button', { name: 'Copy to clipboard' })).toBeVisible();

    await dialog.locator('.command-text').click();
    await expect(dialog).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(dialog).toBeHidden();
  });

  test('Clear Cache shows the launcher output, or its error in red', async ({ page, serve }) => {
    const app = await serve(stubbedServe({ workspace: true }));
    const log = await new StubLog(app.home).ready();
    await openEditor(page, app);
    await page.getByRole('button', { name: 'Clear Cache' }).click();
    const dialog = page.getByRole('dialog', { name: 'Clear Cache' });
    await expect(dialog).toContainText("Remove the launcher's container volumes and cached data of this workspace.");
    // What it will run, and where, before anything runs.
    const preview = dialog.getByLabel('What Clear runs');
    await expect(preview.locator('dd').first()).toHaveText(/\/bash .*--clean$/);
    await expect(preview.locator('dd').last()).toHaveText(app.workspace!);

    await dialog.getByRole('button', { name: 'Clear', exact: true }).click();
    await expect(dialog.locator('.result.success')).toHaveText(`cleaned: --path ${app.workspace} --clean`);

    await dialog.getByLabel('Clear all workspaces (global)').check();
    await expect(dialog).toContainText('cached data of every workspace.');
    await dialog.getByRole('button', { name: 'Clear All' }).click();
    await expect(dialog.locator('.result.success')).toHaveText('cleaned: --clean-global');

    log.cleanFails(true);
    await dialog.getByRole('button', { name: 'Clear All' }).click();
    const error = dialog.locator('.result.error');
    await expect(error).toHaveText('Clean failed: no engine to clean');
    await expect(error).toHaveCSS('color', 'rgb(185, 28, 28)');
    await expect(dialog.locator('.result.success')).toHaveCount(0);

    // A click on the backdrop closes; the next opening starts fresh.
    await page.mouse.click(5, 5);
    await expect(dialog).toBeHidden();
    await page.getByRole('button', { name: 'Clear Cache' }).click();
    await expect(dialog.getByLabel('Clear all workspaces (global)')).not.toBeChecked();
    await expect(dialog.locator('.result')).toHaveCount(0);
  });

  test('a missing launcher names the folders searched and can be chosen with the file picker', async ({
    page,
    serve,
  }) => {
    const app = await serve(stubbedServe({ workspace: true }));
    const log = await new StubLog(app.home).ready();
    await log.removeLauncher();
    const dialogs = answerDialogs(page);
    await openNewWorkspace(page, app);
    await expect(page.getByRole('button', { name: 'Launcher not found – Choose…' })).toBeVisible();

    // Declined: the search's error, as before.
    dialogs.next(false);
    await runButton(page).click();
    await expect.poll(() => dialogs.said.length).toBe(2);
    const searched = `${NOT_FOUND} (pondrel.sh or pondrel.ps1) in `;
    const notFound = new RegExp(`^${escape(searched)}.*, ${escape(app.home)}/\\.pondrel`);
    expect(dialogs.said[0]?.replace('Launcher not found\n', '')).toMatch(notFound);
    expect(dialogs.said[0]).toMatch(
      /which Preferences \(Ctrl\+,\) shows and changes\.\n\nChoose the launcher script\?$/,
    );
    expect(dialogs.said[1]?.replace('Failed to launch\n', '')).toMatch(notFound);
    expect(log.terminalArgs()).toBeNull();

    // Chosen: remembered, and used from then on.
    const chosen = join(app.root, 'tools', 'pondrel.sh');
    mkdirSync(dirname(chosen), { recursive: true });
    writeFileSync(chosen, '#!/bin/sh\n', { mode: 0o755 });
    writeFileSync(join(dirname(chosen), 'VERSION.txt'), '4.5.6\n');
    await app.queuePicks([chosen]);
    dialogs.next(true);
    await page.getByRole('button', { name: 'Show Command' }).click();
    await expect(page.getByRole('dialog')).toContainText(`${chosen} --path ${app.workspace} --launch default`);
    const preferences = JSON.parse(readFileSync(join(app.home, '.config', 'pondrel', 'preferences.json'), 'utf8'));
    expect(preferences).toMatchObject({ launcher: chosen });
    // The status bar follows the choice at once.
    await expect(page.getByText('Pondrel v4.5.6')).toBeVisible();
    expect((await app.state()).pickRequests.at(-1)).toEqual({
      service: 'pick_file',
      filterName: 'Launcher scripts',
      extensions: ['sh', 'ps1'],
    });
  });
});

test('with the engine stopped, Run and Rebuild wait for it, but Ctrl+Enter still runs', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  const log = await new StubLog(app.home).ready();
  log.engineDown(true);
  await stopClock(page);
  await openEditor(page, app);

  await expect(runButton(page)).toBeDisabled();
  await expect(rebuildButton(page)).toBeDisabled();
  await expect(page.locator('.run-tip')).toHaveAttribute('data-tooltip', 'Docker not running');
  await expect(page.locator('.status-left').getByText('Docker not running', { exact: true })).toBeVisible();
  await expect(page.locator('.status-left .dot')).not.toHaveClass(/running/);
  await expect(page.locator('.status-left .text-danger')).toHaveCSS('color', 'rgb(185, 28, 28)');

  // Even from inside the Clear Cache dialog.
  await page.getByRole('button', { name: 'Clear Cache' }).click();
  await page.getByLabel('Clear all workspaces (global)').focus();
  await page.keyboard.press('Control+Enter');
  await expect.poll(() => log.launcherArgs()).toEqual(['--path', app.workspace, '--launch', 'default']);
  await page.keyboard.press('Escape');

  // The engine starts: the next poll, 30 seconds on, enables the buttons.
  log.engineDown(false);
  await page.clock.runFor(29_000);
  await expect(runButton(page)).toBeDisabled();
  await page.clock.runFor(1_000);
  await expect(runButton(page)).toBeEnabled();
  await expect(rebuildButton(page)).toBeEnabled();
  await expect(page.locator('.run-tip')).toHaveAttribute('data-tooltip', 'Ctrl+Enter');
  await expect(page.getByText(`docker ${ENGINE_VERSION}`, { exact: true })).toBeVisible();
});

test('from "Loading..." to the welcome screen; Browse opens the editor on a new local "default"', async ({
  page,
  serve,
}) => {
  const app = await serve(stubbedServe());
  const chosen = join(app.root, 'picked');
  mkdirSync(chosen);
  await app.queuePicks([null, chosen]);

  // Hold the start page to see the loading screen: the probes no longer hold it.
  let release: () => void = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route('**/ipc', async (route) => {
    if ((route.request().postDataJSON() as { name: string }).name === 'start_page') await held;
    await route.continue();
  });
  await page.goto(app.url);
  await expect(page.getByText('Loading...')).toBeVisible();
  release();

  await expect(page.getByText('Select a workspace directory to get started.')).toBeVisible();
  const browse = page.getByRole('button', { name: 'Browse...' });
  await browse.click();
  await expect.poll(async () => (await app.state()).pendingPicks).toBe(1);
  await expect(browse).toBeVisible();

  await browse.click();
  await expect(page.getByText(`Pondrel v${LAUNCHER_VERSION}`, { exact: true })).toBeVisible();
  await expect(page.getByRole('combobox', { name: 'Launch' })).toHaveValue('local:default');
  expect(existsSync(join(chosen, '.pondrel/local/launches/default.conf'))).toBe(true);
  await expect.poll(async () => (await app.state()).title).toBe('picked: default - Pondrel');
});
