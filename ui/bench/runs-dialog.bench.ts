// The Runs dialog against pondrel-serve: how long it takes to open with 10 and 500 runs in the
// history (from the click until the list is drawn, the median of a few openings), and what it
// costs with one run live and the dialog open for 10 s: the page's main thread (Chromium's
// TaskDuration) and pondrel-serve's CPU time (/proc), each as a share of one core.

import type { Page } from '@playwright/test';
import { spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openEditor, settle } from '../e2e/editorPage';
import { test, type Served } from '../e2e/harness';

const OPENINGS = 5;
const WINDOW_MS = 10_000;

function runId(n: number): string {
  return n.toString(16).padStart(16, '0');
}

// `runs` runs of "web", oldest first, each with a typical launch text; the newest is left
// running when `live`.
function writeHistory(app: Served, runs: number, live: boolean): void {
  const text = Array.from({ length: 40 }, (_, n) => `env SETTING_${n}=value of a typical length\n`).join('');
  const now = Math.floor(Date.now() / 1000);
  const lines: string[] = [];
  for (let n = 0; n < runs; n++) {
    const id = runId(n + 1);
    const time = now - (runs - n) * 60;
    lines.push(
      JSON.stringify({
        id,
        kind: 'run',
        time,
        workspace: app.workspace,
        launch: 'web',
        scope: 'local',
        terminal: 'xterm',
        command: '/opt/pondrel/pondrel.sh --launch web',
        text,
      }),
    );
    lines.push(JSON.stringify({ id, started: time }));
    if (!live || n < runs - 1) lines.push(JSON.stringify({ id, exit: n % 2, end: time + 30, outcome: 'exited' }));
  }
  const folder = join(app.home, '.local/state/pondrel');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  writeFileSync(join(folder, 'runs.jsonl'), `${lines.join('\n')}\n`, { mode: 0o600 });
}

async function openTime(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const button = [...document.querySelectorAll('button')].find((each) => each.textContent?.trim() === 'Runs');
    const start = performance.now();
    button?.click();
    await new Promise<void>((drawn) => {
      const check = () => (document.querySelector('li.run') ? drawn() : requestAnimationFrame(check));
      check();
    });
    // Painted: the frame after the one that drew the list.
    await new Promise((frame) => requestAnimationFrame(frame));
    return performance.now() - start;
  });
}

function summary(times: number[]): string {
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)] ?? Number.NaN;
  return `median ${median.toFixed(0)} ms (${times.map((time) => time.toFixed(0)).join(', ')})`;
}

async function closeRuns(page: Page): Promise<void> {
  await page.getByRole('dialog', { name: 'Runs' }).getByRole('button', { name: 'Close' }).last().click();
  await page.getByRole('dialog', { name: 'Runs' }).waitFor({ state: 'detached' });
}

// The server's CPU time in seconds, found by its workspace argument.
function serverCpu(app: Served): number {
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      if (!command[0]?.endsWith('pondrel-serve') || !command.includes(app.workspace ?? '')) continue;
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.split(' ') ?? [];
      // utime and stime, in clock ticks of 1/100 s.
      return (Number(fields[11]) + Number(fields[12])) / 100;
    } catch {
      // Gone meanwhile: not ours.
    }
  }
  return Number.NaN;
}

for (const runs of [10, 500]) {
  test(`opening the Runs dialog with ${runs} runs`, async ({ page, serve }) => {
    const app = await serve({ workspace: { '.pondrel/launches/web.conf': 'agent = claude\n' } });
    writeHistory(app, runs, false);
    // First openings, each in a freshly loaded page, which has read no runs yet; then openings
    // again in the last page, which shows what it read and asks whether anything changed.
    const first: number[] = [];
    for (let n = 0; n < OPENINGS; n++) {
      await openEditor(page, app);
      // What the page asks for as it starts is answered first.
      await settle(page, app);
      first.push(await openTime(page));
      await closeRuns(page);
    }
    const again: number[] = [];
    for (let n = 0; n < OPENINGS; n++) {
      again.push(await openTime(page));
      await closeRuns(page);
    }
    console.log(`runs dialog open, ${runs} runs: first ${summary(first)}; again ${summary(again)}`);
  });
}

test('the Runs dialog open for 10 s with one run live', async ({ page, serve }) => {
  const app = await serve({
    workspace: { '.pondrel/launches/web.conf': 'agent = claude\n' },
    env: { XDG_RUNTIME_DIR: '' },
  });
  writeHistory(app, 10, true);
  // The run's script holds its mark's lock, as the terminal script does, while the window is timed.
  const liveFolder = join(app.home, '.local/state/pondrel/runs');
  mkdirSync(liveFolder, { recursive: true, mode: 0o700 });
  const mark = join(liveFolder, `${runId(10)}.live`);
  writeFileSync(mark, 'live\n', { mode: 0o600 });
  const holder = spawn('flock', ['-n', mark, 'sleep', String(WINDOW_MS / 1000 + 30)], { stdio: 'ignore' });
  try {
    await openEditor(page, app);
    await openTime(page);
    await page.getByRole('dialog', { name: 'Runs' }).getByText('Running').waitFor();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const taskTime = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((metric) => metric.name === 'TaskDuration')?.value ?? 0;
    const pageBefore = await taskTime();
    const serverBefore = serverCpu(app);
    await page.waitForTimeout(WINDOW_MS);
    const pageShare = ((await taskTime()) - pageBefore) / (WINDOW_MS / 1000);
    const serverShare = (serverCpu(app) - serverBefore) / (WINDOW_MS / 1000);
    console.log(
      `runs dialog open 10 s, one run live: page ${(pageShare * 100).toFixed(2)} % of a core, ` +
        `pondrel-serve ${(serverShare * 100).toFixed(2)} % of a core`,
    );
  } finally {
    holder.kill();
  }
});
