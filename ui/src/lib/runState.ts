// The page's run side in one place: the open workspace's runs as the watch follows them, the run
// a notice asked to show, and the agents working on the workspace. runWatch.ts and agents.ts
// keep it current; resetRunState puts all of it back as a fresh page has it.

import { Store } from './store';
import type { AgentList, RunEntry } from './types';

/** How many runs a page asks for at first, and how many more each "Show older runs" adds. */
export const RUN_PAGE = 200;
/** The most the backend answers at once. */
export const RUN_LIMIT = 1000;

/** The current workspace's newest runs, newest first; null until first loaded. */
export const runEntries = new Store<RunEntry[] | null>(null);
/** The workspace has runs older than runEntries holds. */
export const runsMore = new Store<boolean>(false);
/** Why the list could not be read, or ''. */
export const runsError = new Store<string>('');
/** Moves on with every change the watch saw: a followed run's output reads what was appended. */
export const runsTick = new Store<number>(0);
/** The run a clicked notice asked to show; the Runs dialog opens at it and clears it. */
export const shownRun = new Store<string | null>(null);

/** The last answer for the open workspace; null before the first. */
export const agentList = new Store<AgentList | null>(null);
/** The status bar's list is open: it is then asked more often. */
export const agentListOpen = new Store(false);

function freshWatch() {
  return {
    viewsOpen: 0,
    followed: null as string | null,
    /** A run was started and has not been listed yet. */
    startPending: false,
    stamp: '',
    /** The workspace runEntries belong to. */
    listed: '',
    /** How many runs are asked for. */
    limit: RUN_PAGE,
    /** Moved on when what is watched changes: an answer to an older watch is dropped. */
    generation: 0,
    watching: false,
    /** Numbers the agent questions: an answer older than another is dropped. */
    agentsAsked: 0,
  };
}

/** What the watches keep between calls; runWatch.ts and agents.ts alone read it. */
export const runWatchState = freshWatch();

export function resetRunState(): void {
  // A watch still waiting sees the generation moved on and drops its answer.
  Object.assign(runWatchState, freshWatch(), { generation: runWatchState.generation + 1 });
  runEntries.set(null);
  runsMore.set(false);
  runsError.set('');
  runsTick.set(0);
  shownRun.set(null);
  agentList.set(null);
  agentListOpen.set(false);
}
