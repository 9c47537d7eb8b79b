// The launch list follows the disk, end to end against pondrel-serve: launch files added,
// renamed and removed behind the window's back (a `git pull`, a copy by hand) show in the list
// without the focus and without opening the workspace again.

import type { Page } from '@playwright/test';
import { mkdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { launchFile, openEditor, recordCommands } from './editorPage';
import { expect, test } from './harness';
import { stubbedServe } from './stubs';

const selector = (page: Page) => page.getByRole('combobox', { name: 'Launch', exact: true });
const listed = (page: Page) =>
  selector(page)
    .locator('option')
    .evaluateAll((options) => options.map((option) => (option as HTMLOptionElement).value).filter(Boolean));

test('launches added, renamed and removed on disk are listed as they are there', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: { '.pondrel/local/launches/mine.conf': 'memory 2g\n' } }));
  const ws = app.workspace!;
  await openEditor(page, app);
  await expect(selector(page)).toHaveValue('local:mine');
  const sent = recordCommands(page);

  // A pull brings the first shared launch: its folder did not exist.
  const pulled = launchFile(ws, 'pulled', true);
  mkdirSync(dirname(pulled), { recursive: true });
  writeFileSync(pulled, 'agent codex\n');
  await expect.poll(() => listed(page)).toEqual(['local:mine', 'shared:pulled']);

  renameSync(pulled, launchFile(ws, 'renamed', true));
  await expect.poll(() => listed(page)).toEqual(['local:mine', 'shared:renamed']);

  rmSync(launchFile(ws, 'renamed', true));
  await expect.poll(() => listed(page)).toEqual(['local:mine']);
  // The launch in the editor stayed, and the workspace was not opened again for it.
  await expect(selector(page)).toHaveValue('local:mine');
  await expect(page.getByRole('combobox', { name: 'Memory' })).toHaveValue('2g');
  expect(sent).not.toContain('open_workspace');
});

test('the launch in the editor removed on disk gives way to the one the workspace opens', async ({ page, serve }) => {
  const app = await serve(
    stubbedServe({
      workspace: {
        '.pondrel/local/launches/mine.conf': 'memory 2g\n',
        '.pondrel/launches/team.conf': 'memory 6g\n',
      },
    }),
  );
  await openEditor(page, app);
  await selector(page).selectOption('local:mine');
  await expect(page.getByRole('combobox', { name: 'Memory' })).toHaveValue('2g');

  rmSync(launchFile(app.workspace!, 'mine'));
  await expect(selector(page)).toHaveValue('shared:team');
  await expect(page.getByRole('combobox', { name: 'Memory' })).toHaveValue('6g');
  expect(await listed(page)).toEqual(['shared:team']);
});
