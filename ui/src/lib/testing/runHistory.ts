// The run history as list_runs and watch_runs answer it: a test sets the list (newest first, as
// list_runs answers it, a page of it at a time) and `change` moves the stamp on, waking the
// watches waiting on it.

import type { Fixtures } from './fixtureBackend';
import type { RunEntry } from '../types';

export class RunHistory {
  entries: RunEntry[] = [];
  stamp = 's0';
  #waiting: (() => void)[] = [];

  /** How many watches wait now. */
  get waiting(): number {
    return this.#waiting.length;
  }

  /** Changes the history as a run's script would, and wakes the watches. */
  change(change: (entries: RunEntry[]) => void = () => {}): void {
    change(this.entries);
    this.stamp = `s${Number(this.stamp.slice(1)) + 1}`;
    for (const wake of this.#waiting.splice(0)) wake();
  }

  fixtures(): Fixtures {
    return {
      list_runs: ({ limit }) => ({ runs: this.entries.slice(0, limit), more: this.entries.length > limit }),
      watch_runs: async ({ stamp }) => {
        if (stamp === this.stamp) await new Promise<void>((wake) => this.#waiting.push(wake));
        return this.stamp;
      },
    };
  }
}
