// Launches made from what is there, end to end against pondrel-serve with the files checked on
// disk: "Use this launch text" puts a past run's text back as its launch only after showing what
// it changes (hidden values masked there, and taken from the launch as it is now), and "New
// from…" starts a launch as a shell, an agent with auto-approve off, or a copy of a launch.

import type { Page } from '@playwright/test';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchFile, openEditor } from './editorPage';
import { expect, test, type Served } from './harness';
import { stubbedServe } from './stubs';
import type { RunRecord } from '../src/lib/commands.gen';

const NOW = '# @hidden\nenv TOKEN=s3cret\nmemory 8g\n';

/** A run of the local launch `dev` whose launch file was `text` (hidden values masked, as kept). */
function recordRun(app: Served, text: string): void {
  const run: RunRecord = {
    id: '00000000000000a1',
    kind: 'run',
    time: 1_800_000_000,
    workspace: app.workspace!,
    launch: 'dev',
    scope: 'local',
    rebuild: false,
    global: false,
    terminal: 'xterm',
    sha256: '',
    command: 'pondrel.sh',
    commandCut: false,
    text,
    textCut: false,
  };
  const folder = join(app.home, '.local/state/pondrel');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  writeFileSync(join(folder, 'runs.jsonl'), `${JSON.stringify(run)}\n`, { mode: 0o600 });
}

const runsDialog = (page: Page) => page.getByRole('dialog', { name: 'Runs' });

test('Use this launch text shows the change, and only Use This Text writes it', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: { '.pondrel/local/launches/dev.conf': NOW } }));
  const dev = launchFile(app.workspace!, 'dev');
  recordRun(app, '# @hidden\nenv TOKEN=(hidden)\nmemory 2g\nagent codex\n');
  await openEditor(page, app);
  const before = readFileSync(dev, 'utf8');

  await page.getByRole('button', { name: 'Runs', exact: true }).click();
  const runs = runsDialog(page);
  await runs.getByRole('button', { name: 'Use this launch text' }).click();
  const use = runs.getByRole('region', { name: 'Use this launch text' });
  // The file now beside the text the run had (a hand-made file gets the header too).
  for (const line of ['memory 8g', 'memory 2g', 'agent codex']) {
    await expect(use.getByRole('row', { name: line, exact: true })).toBeVisible();
  }
  await expect(use).not.toContainText('s3cret');
  await use.getByRole('button', { name: 'Cancel' }).click();
  await expect(use).toHaveCount(0);
  expect(readFileSync(dev, 'utf8')).toBe(before);

  await runs.getByRole('button', { name: 'Use this launch text' }).click();
  await use.getByRole('button', { name: 'Use This Text' }).click();
  await expect(runs).toHaveCount(0);
  // Written through the editor's save: the run's settings, the hidden value as it is now.
  await expect.poll(() => readFileSync(dev, 'utf8')).toContain('memory 2g\n');
  const written = readFileSync(dev, 'utf8');
  expect(written).toContain('agent codex\n');
  expect(written).toContain('# @hidden\nenv TOKEN=s3cret\n');
  await expect(page.getByRole('combobox', { name: 'Agent' })).toHaveValue('codex');

  // Undo puts back what the launch held.
  await page.getByRole('button', { name: 'Undo' }).click();
  await expect.poll(() => readFileSync(dev, 'utf8')).toContain('memory 8g\n');
  expect(readFileSync(dev, 'utf8')).not.toContain('agent codex');
});

test('New from… makes a shell, an agent with auto-approve off, or a copy', async ({ page, serve }) => {
  const app = await serve(
    stubbedServe({ workspace: { '.pondrel/local/launches/dev.conf': 'agent claude-yolo\nmemory 3g\n' } }),
  );
  const ws = app.workspace!;
  await openEditor(page, app);

  const cases = [
    // bash is the default agent: a shell's file holds the header alone.
    { from: 'A shell (bash)', name: 'sh', has: ['# Pondrel launch configuration\n'], lacks: ['agent', 'memory'] },
    { from: 'codex', name: 'cx', has: ['agent codex\n'], lacks: ['yolo', 'memory'] },
    { from: 'dev (local)', name: 'dev-too', has: ['agent claude-yolo\n', 'memory 3g\n'], lacks: [] },
  ];
  for (const made of cases) {
    await page.getByRole('button', { name: 'New from…' }).click();
    const dialog = page.getByRole('dialog', { name: 'New Launch From' });
    await dialog.getByLabel('Start from').selectOption({ label: made.from });
    await dialog.getByLabel('Launch name').fill(made.name);
    await dialog.getByRole('button', { name: 'Create' }).click();
    await expect(dialog).toHaveCount(0);
    await expect(page.getByRole('combobox', { name: 'Launch', exact: true })).toHaveValue(`local:${made.name}`);
    const text = readFileSync(launchFile(ws, made.name), 'utf8');
    for (const line of made.has) expect(text).toContain(line);
    for (const word of made.lacks) expect(text).not.toContain(word);
  }

  // A taken name is told under the field, and nothing is written.
  await page.getByRole('button', { name: 'New from…' }).click();
  const dialog = page.getByRole('dialog', { name: 'New Launch From' });
  await dialog.getByLabel('Launch name').fill('dev');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('A launch named "dev" already exists.');
  expect(readFileSync(launchFile(ws, 'dev'), 'utf8')).toBe('agent claude-yolo\nmemory 3g\n');
});
