import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeBackend as Backend } from './testing/fakeBackend';
import { endedRuns, keepUnchanged } from './runWatch';
import { runEntry } from './testing/runEntry';
import type { RunEntry } from './types';

// The module keeps one watch for the page: each case starts from a fresh copy.
let watch: typeof import('./runWatch');
let backend: Backend;
let focused = false;
const notices: string[][] = [];

const W = '/w';
const ended = (entry: RunEntry, status: number): void => {
  entry.state = status === 0 ? 'ended' : 'failed';
  entry.exitStatus = status;
  entry.endTime = 10;
  entry.endNotice = { title: status === 0 ? 'dev ended' : `dev failed with status ${status}`, body: 'Run dev (local)' };
};

async function freshWatch(): Promise<void> {
  vi.resetModules();
  watch = await import('./runWatch');
  const { FakeBackend } = await import('./testing/fakeBackend');
  const { currentWorkspace } = await import('./stores');
  notices.length = 0;
  focused = false;
  backend = new FakeBackend().install({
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

  it('follows a started run until it ends, tells the desktop once, then waits no more', async () => {
    backend.runs = [runEntry({ workspace: W })];
    watch.runStarted();
    await vi.waitFor(() => expect(backend.waitingRunWatches).toBe(1));
    expect(watch.runEntries.get()?.[0]?.state).toBe('running');

    backend.changeRuns((runs) => ended(runs[0]!, 3));
    await vi.waitFor(() => expect(watch.runEntries.get()?.[0]?.state).toBe('failed'));
    expect(notices).toEqual([['0123456789abcdef', 'dev failed with status 3', 'Run dev (local)']]);
    // Nothing runs and the dialog is closed: no watch is left waiting; the agents are asked
    // again, since the run's containers went with it.
    await vi.waitFor(() => expect(backend.commands().slice(-2)).toEqual(['list_runs', 'list_agents']));
    expect(backend.waitingRunWatches).toBe(0);
  });

  it('tells nothing while the window has the focus', async () => {
    focused = true;
    backend.runs = [runEntry({ workspace: W })];
    watch.runStarted();
    await vi.waitFor(() => expect(backend.waitingRunWatches).toBe(1));
    backend.changeRuns((runs) => ended(runs[0]!, 0));
    await vi.waitFor(() => expect(watch.runEntries.get()?.[0]?.state).toBe('ended'));
    expect(notices).toEqual([]);
  });

  it('keeps one watch while the dialog is open, reads only on change, and follows the open output', async () => {
    backend.runs = [runEntry({ workspace: W }, { state: 'ended', exitStatus: 0 })];
    const close = watch.openRunsView();
    await vi.waitFor(() => expect(backend.waitingRunWatches).toBe(1));
    expect(backend.commands()).toEqual(['list_runs', 'watch_runs', 'list_runs', 'watch_runs']);
    const first = watch.runEntries.get()?.[0];

    watch.followRunLog('0123456789abcdef');
    await vi.waitFor(() =>
      expect(backend.callsOf('watch_runs').at(-1)).toEqual({ stamp: 's0', runId: '0123456789abcdef' }),
    );
    const tick = watch.runsTick.get();
    backend.changeRuns(() => {});
    await vi.waitFor(() => expect(watch.runsTick.get()).toBe(tick + 1));
    // Unchanged, the entry is the one the dialog already drew.
    expect(watch.runEntries.get()?.[0]).toBe(first);

    close();
    backend.changeRuns(() => {});
    await vi.waitFor(() => expect(backend.commands().at(-1)).toBe('list_runs'));
    expect(backend.waitingRunWatches).toBe(0);
  });
});
