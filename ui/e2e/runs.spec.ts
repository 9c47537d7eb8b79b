// The run history against pondrel-serve: each Run, Rebuild and Clear Cache goes into
// $XDG_STATE_HOME/pondrel/runs.jsonl (checked on disk: owner-only, no hidden value in the clear),
// the terminal script adds the stub launcher's exit status, and the Runs dialog lists them and
// runs one again through the usual Run.

import type { Page } from '@playwright/test';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchFile, openEditor } from './editorPage';
import { expect, test, type Served } from './harness';
import { StubLog, stubbedServe } from './stubs';
import type { LaunchConfig, RunRecord } from '../src/lib/commands.gen';

// A start record, or one of the terminal script's: "started" (id and time) when its checks passed,
// or the end (id, exit status, time and outcome).
type Line = Partial<RunRecord> & { started?: number; exit?: number; end?: number; outcome?: string };

function historyFile(app: Served): string {
  return join(app.home, '.local/state/pondrel/runs.jsonl');
}

function history(app: Served): Line[] {
  const path = historyFile(app);
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8')
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => JSON.parse(line) as Line);
}

const starts = (app: Served) => history(app).filter((line) => line.kind !== undefined);
const endOf = (app: Served, id: string | undefined) =>
  history(app).find((line) => line.outcome !== undefined && line.id === id);

/** Waits for the newest run's end record and answers its exit status. */
async function lastExit(app: Served, count: number): Promise<number | undefined> {
  await expect.poll(() => starts(app).length).toBe(count);
  const id = starts(app).at(-1)?.id;
  await expect.poll(() => endOf(app, id)?.exit).not.toBeUndefined();
  return endOf(app, id)?.exit;
}

const runsDialog = (page: Page) => page.getByRole('dialog', { name: 'Runs' });

/** Saves the launch `dev` through the app, which makes it approved: Run asks nothing. */
async function saveApproved(app: Served, change: Partial<LaunchConfig> = {}): Promise<void> {
  const defaults = await app.call<LaunchConfig>('load_launch', {
    ref: { workspace: app.workspace, name: 'dev', shared: false },
  });
  await app.call('save_launch', {
    ref: { workspace: app.workspace, name: 'dev', shared: false },
    config: { ...defaults, ...change },
  });
}

test('runs are recorded with their exit status, listed newest first, and run again through Run', async ({
  page,
  serve,
}) => {
  const app = await serve(stubbedServe({ workspace: true }));
  const log = await new StubLog(app.home).ready();
  await saveApproved(app, {
    agent: 'claude',
    env: [{ key: 'TOKEN', value: 's3cret', hidden: true }],
  });
  await openEditor(page, app);

  await page.getByRole('button', { name: 'Run', exact: true }).click();
  expect(await lastExit(app, 1)).toBe(0);
  log.launcherExits(3);
  await page.getByRole('button', { name: 'Rebuild' }).click();
  expect(await lastExit(app, 2)).toBe(3);

  // On disk: the owner's alone, the file's SHA-256, and the hidden value masked.
  const file = historyFile(app);
  expect(statSync(file).mode & 0o777).toBe(0o600);
  expect(statSync(join(file, '..')).mode & 0o777).toBe(0o700);
  expect(readFileSync(file, 'utf8')).not.toContain('s3cret');
  const sha256 = createHash('sha256')
    .update(readFileSync(launchFile(app.workspace!, 'dev')))
    .digest('hex');
  expect(starts(app)).toEqual([
    expect.objectContaining({ kind: 'run', launch: 'dev', scope: 'local', rebuild: false, sha256 }),
    expect.objectContaining({ kind: 'run', launch: 'dev', scope: 'local', rebuild: true, sha256 }),
  ]);
  expect(starts(app)[0]?.text).toContain('env TOKEN=(hidden)\n');
  expect(starts(app)[0]?.command).toContain(`--launch dev claude`);
  // Each run's script said its launcher started, then how it ended.
  expect(
    history(app)
      .filter((line) => line.started !== undefined)
      .map((line) => line.id),
  ).toEqual(starts(app).map((line) => line.id));
  expect(history(app).filter((line) => line.outcome !== undefined)).toEqual([
    expect.objectContaining({ exit: 0, outcome: 'exited' }),
    expect.objectContaining({ exit: 3, outcome: 'exited' }),
  ]);

  await page.getByRole('button', { name: 'Runs', exact: true }).click();
  const dialog = runsDialog(page);
  const items = dialog.getByRole('listitem');
  await expect(items).toHaveCount(2);
  await expect(items.locator('.state')).toHaveText(['Failed 3', 'Ended 0']);
  await expect(items.getByRole('heading')).toHaveText(['Rebuild dev (local)', 'Run dev (local)']);
  await expect(items.nth(1).locator('pre.command')).toHaveText(starts(app)[0]?.command ?? '');
  await items.nth(1).getByText('Launch text', { exact: true }).click();
  await expect(items.nth(1).locator('pre.launch-text')).toContainText('env TOKEN=(hidden)');
  // What the launcher printed is kept: colours as colours, the hidden value masked.
  await items.nth(1).getByText('Output', { exact: true }).click();
  const output = items.nth(1).locator('pre.output');
  await expect(output).toContainText('starting dev');
  await expect(output).toContainText('env TOKEN=(hidden)');
  await expect(output).not.toContainText('s3cret');
  await expect(output.locator('.fg-2')).toHaveText('starting');
  const logs = join(historyFile(app), '..', 'runs');
  expect(statSync(logs).mode & 0o777).toBe(0o700);
  expect(statSync(join(logs, `${starts(app)[0]?.id}.log`)).mode & 0o777).toBe(0o600);

  // Run again goes through Run: the launcher runs once more, without rebuilding.
  log.launcherExits(0);
  await items.nth(1).getByRole('button', { name: 'Run again' }).click();
  await expect(dialog).toBeHidden();
  expect(await lastExit(app, 3)).toBe(0);
  expect(log.launcherArgs()).not.toContain('--rebuild');

  // Clear Cache is recorded too.
  await page.getByRole('button', { name: 'Clear Cache' }).click();
  await page.getByRole('button', { name: 'Clear', exact: true }).click();
  await expect(page.getByText('cleaned:', { exact: false })).toBeVisible();
  await page.getByRole('button', { name: 'Close', exact: true }).click();
  expect(await lastExit(app, 4)).toBe(0);
  expect(starts(app).at(-1)).toEqual(expect.objectContaining({ kind: 'clean', workspace: app.workspace }));

  await page.getByRole('button', { name: 'Runs', exact: true }).click();
  await expect(runsDialog(page).getByRole('listitem').locator('.state')).toHaveText([
    'Ended 0',
    'Ended 0',
    'Failed 3',
    'Ended 0',
  ]);
  await expect(runsDialog(page).getByRole('listitem').getByRole('heading')).toHaveText([
    'Clear Cache',
    'Run dev (local)',
    'Rebuild dev (local)',
    'Run dev (local)',
  ]);
});

/** A start record of the launch "default" in the app's workspace, as the history keeps one. */
const recordOf =
  (app: Served) =>
  (id: string): RunRecord => ({
    id,
    kind: 'run',
    time: 1_700_000_000,
    workspace: app.workspace!,
    launch: 'default',
    scope: 'local',
    rebuild: false,
    global: false,
    terminal: 'xterm',
    sha256: '',
    command: `pondrel.sh --launch default # ${id}`,
    commandCut: false,
    text: '',
    textCut: false,
  });

test('a damaged line is skipped and the rest still lists', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  const record = recordOf(app);
  const lines = [
    JSON.stringify(record('00000000000000a1')),
    JSON.stringify({ id: '00000000000000a1', started: 1_700_000_001 }),
    '{"id": "00000000000000a1", "exit": ',
    JSON.stringify(record('00000000000000a2')),
    JSON.stringify({ id: '00000000000000a2', exit: 130, end: 1_700_000_100, outcome: 'exited' }),
  ];
  // The file is read anew on each listing: written now, it is what the dialog shows.
  mkdirSync(join(historyFile(app), '..'), { recursive: true });
  writeFileSync(historyFile(app), `${lines.join('\n')}\n`);
  await openEditor(page, app);
  await page.getByRole('button', { name: 'Runs', exact: true }).click();
  await expect(runsDialog(page).getByRole('listitem').locator('.state')).toHaveText(['Failed 130', 'Running']);
});

test('the Runs dialog lists the newest runs and asks for older ones on request', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  const record = recordOf(app);
  const ids = Array.from({ length: 230 }, (_, n) => n.toString(16).padStart(16, '0'));
  const lines = ids.flatMap((id) => [
    JSON.stringify(record(id)),
    JSON.stringify({ id, exit: 0, end: 1_700_000_100, outcome: 'exited' }),
  ]);
  mkdirSync(join(historyFile(app), '..'), { recursive: true });
  writeFileSync(historyFile(app), `${lines.join('\n')}\n`);
  await openEditor(page, app);
  await page.getByRole('button', { name: 'Runs', exact: true }).click();
  const items = runsDialog(page).getByRole('listitem');
  await expect(items).toHaveCount(50);
  // The first page, 200 runs, is drawn 50 at a time; the 30 older ones are asked for after.
  for (const left of [150, 100, 50]) {
    await page.getByRole('button', { name: `Show 50 more of ${left} older runs` }).click();
  }
  await expect(items).toHaveCount(200);
  await page.getByRole('button', { name: 'Show older runs' }).click();
  await expect(items).toHaveCount(230);
  await expect(items.last().locator('pre.command')).toHaveText(`pondrel.sh --launch default # ${ids[0]}`);
  await expect(page.getByRole('button', { name: /older runs/ })).toHaveCount(0);
});

test('a double click and a held key start one run; while it runs, another starts only when asked', async ({
  page,
  serve,
}) => {
  const app = await serve(stubbedServe({ workspace: true }));
  const log = await new StubLog(app.home).ready();
  await saveApproved(app);
  await openEditor(page, app);
  log.holdLauncher(true);

  // Ctrl+Enter held down: the first press starts, its repeats do not.
  await page.keyboard.down('Control');
  for (let press = 0; press < 10; press++) await page.keyboard.down('Enter');
  await page.keyboard.up('Enter');
  await page.keyboard.up('Control');
  await expect.poll(() => log.launcherArgs()).not.toBeNull();
  expect(log.terminalStarts()).toBe(1);

  // A double click while it runs: one question, Cancel by default.
  const run = page.getByRole('button', { name: 'Run', exact: true });
  await run.dblclick();
  const question = page.getByRole('dialog', { name: 'Already running' });
  await expect(question.locator('.message')).toHaveText(/^dev is already running in x-terminal-emulator since .+\.$/);
  await page.keyboard.press('Enter');
  await expect(question).toBeHidden();
  await expect(run).toHaveAttribute('aria-disabled', 'false');
  expect(log.terminalStarts()).toBe(1);

  await run.click();
  await question.getByRole('button', { name: 'Start another' }).click();
  await expect.poll(() => log.terminalStarts()).toBe(2);
  log.holdLauncher(false);
  await expect.poll(() => history(app).filter((line) => line.outcome === 'exited').length).toBe(2);
});
