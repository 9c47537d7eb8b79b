// The run history as the window follows it. The backend answers a watch when the history, a
// run's lock or the followed run's log changes; one watch waits while the Runs dialog is open or
// a run is live, and none otherwise, so nothing waits or asks while nothing runs. Each new stamp
// reloads the list; a run seen to end while the window is in the background gets a desktop notice.

import { refreshAgents } from './agents';
import * as commands from './commands';
import { errorText } from './errorText';
import { notifyRunEnded, windowFocused } from './services';
import { Store } from './store';
import { currentWorkspace } from './stores';
import type { RunEntry } from './types';

/** The current workspace's runs, newest first; null until first loaded. */
export const runEntries = new Store<RunEntry[] | null>(null);
/** Why the list could not be read, or ''. */
export const runsError = new Store<string>('');
/** Moves on with every change the watch saw: a followed run's output reads what was appended. */
export const runsTick = new Store<number>(0);
/** The run a clicked notice asked to show; the Runs dialog opens at it and clears it. */
export const shownRun = new Store<string | null>(null);

let viewsOpen = 0;
let followed: string | null = null;
// A run was started and has not been listed yet.
let startPending = false;
let stamp = '';
// The workspace runEntries belong to.
let listed = '';
// Moved on when what is watched changes: an answer to an older watch is dropped.
let generation = 0;
let watching = false;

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
    const fresh = await commands.listRuns(workspace);
    if (workspace !== currentWorkspace.get()) return;
    const before = listed === workspace ? runEntries.get() : null;
    listed = workspace;
    startPending = false;
    runEntries.set(keepUnchanged(before, fresh));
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
  return viewsOpen > 0 || startPending || anyRunning(runEntries.get());
}

// One loop at a time; a change of what is watched starts a fresh one and the old one's answer
// is dropped when it comes.
async function watch(): Promise<void> {
  if (watching) return;
  watching = true;
  const mine = generation;
  try {
    while (mine === generation && wanted()) {
      const answer = await commands.watchRuns(stamp, followed);
      if (mine !== generation) return;
      if (answer === stamp) continue;
      stamp = answer;
      await reload();
      runsTick.set(runsTick.get() + 1);
    }
  } catch {
    // The list stays as last read; the next open or start watches again.
  } finally {
    if (mine === generation) watching = false;
  }
}

function restart(): void {
  generation++;
  watching = false;
  void watch();
}

/**
 * The Runs dialog opened: the list follows changes until the returned function. It is read when
 * the watch finds it changed since it was last read, at once when it never was.
 */
export function openRunsView(): () => void {
  viewsOpen++;
  if (listed !== currentWorkspace.get()) {
    // Another workspace's list, or none yet: read at once, not after the watch's first answer
    // (whose reading again finds nothing changed and draws nothing).
    listed = '';
    runEntries.set(null);
    stamp = '';
    void reload();
    restart();
  } else {
    void watch();
  }
  return () => {
    viewsOpen--;
    followRunLog(null);
  };
}

/** The run whose output is shown (null for none): its log is watched too. */
export function followRunLog(runId: string | null): void {
  if (runId === followed) return;
  followed = runId;
  if (wanted()) restart();
}

/** A run was just started: it is followed until it ends, with the dialog closed too. */
export function runStarted(): void {
  startPending = true;
  void watch();
}
