// The run history as the Runs dialog shows it: each run's state in words, what it was, and when.

import type { RunEntry } from './types';

/** "Running", "Ended 0", "Failed 3", "Ended – no status" (its terminal died), or why nothing ran. */
export function runStateLabel(entry: RunEntry): string {
  switch (entry.state) {
    case 'running':
      return 'Running';
    case 'ended':
      return `Ended ${entry.exitStatus ?? 0}`;
    case 'failed':
      return `Failed ${entry.exitStatus ?? ''}`.trimEnd();
    case 'refused':
      return 'Not started: the launch file changed';
    case 'unstarted':
      return 'Not started';
    case 'lost':
      return 'Ended – no status';
  }
}

/** "Run dev (local)", "Rebuild dev (shared)", "Clear Cache", "Clear Cache (all workspaces)". */
export function runTitle(entry: RunEntry): string {
  const { run } = entry;
  if (run.kind === 'clean') return run.global ? 'Clear Cache (all workspaces)' : 'Clear Cache';
  return `${run.rebuild ? 'Rebuild' : 'Run'} ${run.launch}${run.scope ? ` (${run.scope})` : ''}`;
}

/** Seconds since the epoch as the user's own date and time. */
export function runTime(seconds: number, locale?: string): string {
  return new Date(seconds * 1000).toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'medium' });
}

/** Only runs of a launch can run again; a clean is started from Clear Cache. */
export function canRunAgain(entry: RunEntry): boolean {
  return entry.run.kind === 'run' && entry.run.launch !== '';
}
