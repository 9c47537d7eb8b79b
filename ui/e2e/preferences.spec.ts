// Preferences against pondrel-serve: the launcher, the terminal and the engine, each stored in
// $XDG_CONFIG_HOME/pondrel/preferences.json as it is changed, and the launcher remembered by
// versions before it moved there.

import type { Page } from '@playwright/test';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { openNewWorkspace } from './editorPage';
import { expect, test, type Served } from './harness';
import { LAUNCHER_VERSION, StubLog, stubbedServe } from './stubs';

/** The stored preferences; none until the first change is written. */
function stored(app: Served): Record<string, string> {
  const file = join(app.home, '.config', 'pondrel', 'preferences.json');
  return existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as Record<string, string>) : {};
}

/** A launcher script with its VERSION.txt beside it. */
function launcherAt(path: string, version: string): string {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, '#!/bin/sh\n', { mode: 0o755 });
  writeFileSync(join(dirname(path), 'VERSION.txt'), `${version}\n`);
  return path;
}

const preferences = (page: Page) => page.getByRole('dialog', { name: 'Preferences' });

test('with no launcher the status bar offers to choose one; one inside a workspace is warned about', async ({
  page,
  serve,
}) => {
  const app = await serve(stubbedServe({ workspace: true }));
  await new StubLog(app.home).removeLauncher();
  await openNewWorkspace(page, app);
  const choose = page.getByRole('button', { name: 'Launcher not found – Choose…' });
  await expect(choose).toBeVisible();
  await expect(page.getByText(/^Pondrel v/)).toHaveCount(0);

  await choose.click();
  const dialog = preferences(page);
  await expect(dialog.getByRole('textbox', { name: 'Launcher script' })).toHaveValue('Not found');
  await expect(dialog.getByRole('status').first()).toContainText(`${app.home}/.pondrel`);

  // Inside the workspace: stored, and said to be unwise, with another choice at hand.
  const inside = launcherAt(join(app.workspace ?? '', 'tools', 'pondrel.sh'), '9.9');
  await app.queuePicks([inside]);
  await dialog.getByRole('button', { name: 'Browse…' }).click();
  await expect(dialog.getByRole('alert')).toContainText(`lies inside the workspace ${app.workspace}`);
  expect(stored(app).launcher).toBe(inside);

  const outside = launcherAt(join(app.root, 'opt', 'pondrel.sh'), '4.5.6');
  await app.queuePicks([outside]);
  await dialog.getByRole('button', { name: 'Choose another…' }).click();
  await expect(dialog.getByRole('textbox', { name: 'Launcher script' })).toHaveValue(outside);
  await expect(dialog.getByRole('alert')).toHaveCount(0);
  await expect(dialog.getByText('Version 4.5.6 · chosen here')).toBeVisible();
  expect(stored(app)).toEqual({ launcher: outside, terminal: '', terminalCommand: '', engine: '' });
  // The picker opened where the launcher in use lies.
  expect((await app.state()).pickRequests.at(-1)).toEqual({
    service: 'pick_file',
    filterName: 'Launcher scripts',
    extensions: ['sh', 'ps1'],
    folder: dirname(inside),
  });
  await dialog.getByRole('button', { name: 'Close' }).last().click();
  await expect(page.getByText('Pondrel v4.5.6', { exact: true })).toBeVisible();
});

test('the terminal and the engine are stored as chosen, and Test opens the terminal', async ({ page, serve }) => {
  const app = await serve(
    stubbedServe({
      workspace: true,
      // Runs the script as a terminal would, its input closed so that it does not wait for Enter.
      stubs: { 'my-term': '#!/bin/sh\nprintf "%s\\n" "$@" > "$HOME/my-term.args"\nshift\nexec "$@" </dev/null\n' },
    }),
  );
  await openNewWorkspace(page, app);
  await page.evaluate(() => window.pondrelShell?.showPreferences());
  const dialog = preferences(page);
  const terminal = dialog.getByRole('combobox', { name: 'Terminal' });
  await expect(terminal).toHaveValue('');
  await expect(terminal.locator('option').first()).toHaveText('Automatic (x-terminal-emulator)');

  await terminal.selectOption('xterm');
  await expect.poll(() => stored(app).terminal).toBe('xterm');

  await terminal.selectOption('custom');
  const command = dialog.getByRole('textbox', { name: "Command, the script's path added last" });
  // A program that is not installed is refused, and nothing is stored.
  await command.fill('gone-term -e');
  await command.press('Enter');
  await expect(dialog.getByRole('alert')).toHaveText("The terminal command's program is not installed: gone-term");
  expect(stored(app).terminal).toBe('xterm');
  await command.fill('my-term --hold');
  await command.press('Enter');
  await expect.poll(() => stored(app)).toMatchObject({ terminal: 'custom', terminalCommand: 'my-term --hold' });
  await expect(dialog.getByRole('alert')).toHaveCount(0);

  await dialog.getByRole('button', { name: 'Test' }).click();
  // The backend waits up to 20 s for the terminal to run the script.
  await expect(dialog.getByText('my-term opened a window and ran the test.')).toBeVisible({ timeout: 25_000 });
  const args = readFileSync(join(app.home, 'my-term.args'), 'utf8').trim().split('\n');
  expect(args[0]).toBe('--hold');
  // The test script removed itself as it ran.
  expect(existsSync(args[1] ?? '')).toBe(false);

  await dialog.getByRole('radio', { name: 'Podman' }).check();
  await expect.poll(() => stored(app).engine).toBe('podman');
  expect(stored(app)).toEqual({
    launcher: '',
    terminal: 'custom',
    terminalCommand: 'my-term --hold',
    engine: 'podman',
  });
});

test('a launcher remembered in ~/.pondrel/launcher-script moves into the preferences once', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  const old = launcherAt(join(app.root, 'old', 'pondrel.sh'), '3.1.0');
  writeFileSync(join(app.home, '.pondrel', 'launcher-script'), `${old}\n`);
  await openNewWorkspace(page, app);
  await expect(page.getByText('Pondrel v3.1.0', { exact: true })).toBeVisible();
  expect(stored(app).launcher).toBe(old);
  expect(existsSync(join(app.home, '.pondrel', 'launcher-script'))).toBe(false);

  // Back to the search: the launcher the home folder holds.
  await page.evaluate(() => window.pondrelShell?.showPreferences());
  await preferences(page).getByRole('button', { name: 'Search for the launcher instead' }).click();
  await expect(preferences(page).getByRole('textbox', { name: 'Launcher script' })).toHaveValue(
    join(app.home, '.pondrel', 'pondrel.sh'),
  );
  expect(stored(app).launcher).toBe('');
  await preferences(page).getByRole('button', { name: 'Close' }).last().click();
  await expect(page.getByText(`Pondrel v${LAUNCHER_VERSION}`, { exact: true })).toBeVisible();
});
