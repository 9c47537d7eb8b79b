import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetRunState, runEntries, runsTick } from './runState';
import { endedRuns, followRunLog, keepUnchanged, openRunsView, runStarted } from './runWatch';
import { resetServices } from './services';
import { currentWorkspace } from './stores';
import { FixtureBackend } from './testing/fixtureBackend';
import { RunHistory } from './testing/runHistory';
import { runEntry } from './testing/runEntry';
import type { RunEntry } from './types';

// The page keeps one watch: each case starts from a fresh run state.
let backend: FixtureBackend;
let history: RunHistory;
let focused = false;
const notices: string[][] = [];

const W = '/w';
const ended = (entry: RunEntry, status: number): void => {
  entry.state = status === 0 ? 'ended' : 'failed';
  entry.exitStatus = status;
  entry.endTime = 10;
  entry.endNotice = { title: status === 0 ? 'dev ended' : `dev failed with status ${status}`, body: 'Run dev (local)' };
};

function freshWatch(): void {
  resetRunState();
  notices.length = 0;
  focused = false;
  history = new RunHistory();
  backend = new FixtureBackend({
    ...history.fixtures(),
    list_agents: { engines: ['podman'], agents: [], liveRuns: 0 },
  }).install({
    notifyRunEnded: async (...notice) => {
      notices.push(notice);
      return true;
    },
    windowFocused: () => focused,
  });
  currentWorkspace.set(W);
}

describe('keepUnchanged and endedRuns', () => {
  it('keeps the objects of unchanged runs and takes the changed ones', () => {
    const before = [
      runEntry({ id: 'a'.repeat(16) }),
      runEntry({ id: 'b'.repeat(16) }, { state: 'ended', exitStatus: 0 }),
    ];
    const fresh = structuredClone(before);
    ended(fresh[0]!, 3);
    const kept = keepUnchanged(before, fresh);
    expect(kept[0]).toBe(fresh[0]);
    expect(kept[1]).toBe(before[1]);
  });

  it.each([
    ['running to failed', 'running', true],
    ['ended before', 'ended', false],
    ['new and ended', null, false],
  ] as const)('%s: noticed %s', (_, was, noticed) => {
    const before = was === null ? [] : [runEntry({}, { state: was })];
    const after = [runEntry({})];
    ended(after[0]!, 3);
    expect(endedRuns(before, after).length > 0).toBe(noticed);
  });
});

describe('following the runs', () => {
  beforeEach(freshWatch);
  afterEach(() => {
    resetRunState();
    resetServices();
  });

  it('follows a started run until it ends, tells the desktop once, then waits no more', async () => {
    history.entries = [runEntry({ workspace: W })];
    runStarted();
    await vi.waitFor(() => expect(history.waiting).toBe(1));
    expect(runEntries.get()?.[0]?.state).toBe('running');

    history.change((runs) => ended(runs[0]!, 3));
    await vi.waitFor(() => expect(runEntries.get()?.[0]?.state).toBe('failed'));
    expect(notices).toEqual([['0123456789abcdef', 'dev failed with status 3', 'Run dev (local)']]);
    // Nothing runs and the dialog is closed: no watch is left waiting; the agents are asked
    // again, since the run's containers went with it.
    await vi.waitFor(() => expect(backend.commands().slice(-2)).toEqual(['list_runs', 'list_agents']));
    expect(history.waiting).toBe(0);
  });

  it('tells nothing while the window has the focus', async () => {
    focused = true;
    history.entries = [runEntry({ workspace: W })];
    runStarted();
    await vi.waitFor(() => expect(history.waiting).toBe(1));
    history.change((runs) => ended(runs[0]!, 0));
    await vi.waitFor(() => expect(runEntries.get()?.[0]?.state).toBe('ended'));
    expect(notices).toEqual([]);
  });

  it('keeps one watch while the dialog is open, reads only on change, and follows the open output', async () => {
    history.entries = [runEntry({ workspace: W }, { state: 'ended', exitStatus: 0 })];
    const close = openRunsView();
    await vi.waitFor(() => expect(history.waiting).toBe(1));
    expect(backend.commands()).toEqual(['list_runs', 'watch_runs', 'list_runs', 'watch_runs']);
    const first = runEntries.get()?.[0];

    followRunLog('0123456789abcdef');
    await vi.waitFor(() =>
      expect(backend.callsOf('watch_runs').at(-1)).toEqual({ stamp: 's0', runId: '0123456789abcdef' }),
    );
    const tick = runsTick.get();
    history.change(() => {});
    await vi.waitFor(() => expect(runsTick.get()).toBe(tick + 1));
    // Unchanged, the entry is the one the dialog already drew.
    expect(runEntries.get()?.[0]).toBe(first);

    close();
    history.change(() => {});
    await vi.waitFor(() => expect(backend.commands().at(-1)).toBe('list_runs'));
    expect(history.waiting).toBe(0);
  });
});
