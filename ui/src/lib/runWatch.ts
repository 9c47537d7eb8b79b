// The run history as the window follows it. The backend answers a watch when the history, a
// run's lock or the followed run's log changes; one watch waits while the Runs dialog is open or
// a run is live, and none otherwise, so nothing waits or asks while nothing runs. Each new stamp
// reloads the list; a run seen to end while the window is in the background gets a desktop notice.

import { refreshAgents } from './agents';
import * as commands from './commands';
import { errorText } from './errorText';
import { notifyRunEnded, windowFocused } from './services';
import { RUN_LIMIT, RUN_PAGE, runEntries, runsError, runsMore, runsTick, runWatchState as state } from './runState';
import { currentWorkspace } from './stores';
import type { RunEntry } from './types';

function anyRunning(entries: RunEntry[] | null): boolean {
  return entries?.some((entry) => entry.state === 'running') ?? false;
}

function sameEntry(a: RunEntry, b: RunEntry): boolean {
  // A start record never changes: only how the run stands does.
  return a.run.id === b.run.id && a.state === b.state && a.exitStatus === b.exitStatus && a.endTime === b.endTime;
}

/** The fresh list with each unchanged entry kept as it was, so the dialog leaves it alone. */
export function keepUnchanged(before: RunEntry[] | null, fresh: RunEntry[]): RunEntry[] {
  if (!before) return fresh;
  const old = new Map(before.map((entry) => [entry.run.id, entry]));
  return fresh.map((entry) => {
    const kept = old.get(entry.run.id);
    return kept && sameEntry(kept, entry) ? kept : entry;
  });
}

/** The runs that were running in `before` and have ended in `after`, with the notice for each. */
export function endedRuns(before: RunEntry[] | null, after: RunEntry[]): RunEntry[] {
  const wasRunning = new Set(before?.filter((entry) => entry.state === 'running').map((entry) => entry.run.id));
  return after.filter((entry) => wasRunning.has(entry.run.id) && entry.endNotice !== null);
}

async function reload(): Promise<void> {
  const workspace = currentWorkspace.get();
  try {
    const page = await commands.listRuns(workspace, state.limit);
    if (workspace !== currentWorkspace.get()) return;
    const fresh = page.runs;
    const before = state.listed === workspace ? runEntries.get() : null;
    state.listed = workspace;
    state.startPending = false;
    runEntries.set(keepUnchanged(before, fresh));
    runsMore.set(page.more);
    runsError.set('');
    const ended = endedRuns(before, fresh);
    // Its containers went with it: the status bar asks again at once.
    if (ended.length > 0) void refreshAgents();
    if (!windowFocused()) {
      for (const entry of ended) {
        const notice = entry.endNotice;
        if (notice) void notifyRunEnded(entry.run.id, notice.title, notice.body).catch(() => false);
      }
    }
  } catch (failure) {
    runsError.set(errorText(failure));
  }
}

function wanted(): boolean {
  return state.viewsOpen > 0 || state.startPending || anyRunning(runEntries.get());
}

// One loop at a time; a change of what is watched starts a fresh one and the old one's answer
// is dropped when it comes.
async function watch(): Promise<void> {
  if (state.watching) return;
  state.watching = true;
  const mine = state.generation;
  try {
    while (mine === state.generation && wanted()) {
      const answer = await commands.watchRuns(state.stamp, state.followed);
      if (mine !== state.generation) return;
      if (answer === state.stamp) continue;
      state.stamp = answer;
      await reload();
      runsTick.set(runsTick.get() + 1);
    }
  } catch {
    // The list stays as last read; the next open or start watches again.
  } finally {
    if (mine === state.generation) state.watching = false;
  }
}

function restart(): void {
  state.generation++;
  state.watching = false;
  void watch();
}

/**
 * The Runs dialog opened: the list follows changes until the returned function. It is read when
 * the watch finds it changed since it was last read, at once when it never was.
 */
export function openRunsView(): () => void {
  state.viewsOpen++;
  if (state.listed !== currentWorkspace.get()) {
    // Another workspace's list, or none yet: read at once, not after the watch's first answer
    // (whose reading again finds nothing changed and draws nothing).
    state.listed = '';
    state.limit = RUN_PAGE;
    runEntries.set(null);
    runsMore.set(false);
    state.stamp = '';
    void reload();
    restart();
  } else {
    void watch();
  }
  return () => {
    state.viewsOpen--;
    followRunLog(null);
  };
}

/** "Show older runs": the list is read again with a page more. */
export async function showOlderRuns(): Promise<void> {
  state.limit = Math.min(state.limit + RUN_PAGE, RUN_LIMIT);
  await reload();
}

/** The run whose output is shown (null for none): its log is watched too. */
export function followRunLog(runId: string | null): void {
  if (runId === state.followed) return;
  state.followed = runId;
  if (wanted()) restart();
}

/** A run was just started: it is followed until it ends, with the dialog closed too. */
export function runStarted(): void {
  state.startPending = true;
  void watch();
}
