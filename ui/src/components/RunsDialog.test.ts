import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshLaunchConfig } from '../lib/launchDefaults';
import { resetRunState, shownRun } from '../lib/runState';
import { resetServices } from '../lib/services';
import { currentWorkspace } from '../lib/stores';
import { FixtureBackend } from '../lib/testing/fixtureBackend';
import { RunHistory } from '../lib/testing/runHistory';
import { runEntry } from '../lib/testing/runEntry';
import type { RunEntry, RunRecord } from '../lib/types';
import RunsDialog from './RunsDialog.svelte';

// The page follows its runs with one watch: each case starts from a fresh run state.
const workspace = '/w';
let backend: FixtureBackend;
let history: RunHistory;

beforeEach(() => {
  resetRunState();
  history = new RunHistory();
  backend = new FixtureBackend({
    ...history.fixtures(),
    read_run_text: 'agent claude\nenv TOKEN=(hidden)\n',
    list_agents: { engines: [], agents: [], liveRuns: 0 },
  }).install();
  currentWorkspace.set(workspace);
});

afterEach(() => {
  cleanup();
  resetRunState();
  resetServices();
});

// A run with a launch text unless told otherwise.
const run = (
  id: string,
  state: RunEntry['state'],
  exitStatus: number | null,
  record: Partial<RunRecord>,
  hasText = true,
): RunEntry =>
  runEntry(
    { id, time: 1_700_000_000, workspace, sha256: 'ab', command: `/opt/pondrel.sh --launch dev # ${id}`, ...record },
    { state, exitStatus, hasText },
  );

const states = (): (string | null | undefined)[] =>
  screen.getAllByRole('listitem').map((item) => item.querySelector('.state')?.textContent);

// Counted without role queries, which take jsdom long over many entries.
const drawn = (): number => document.querySelectorAll('li.run').length;

describe('RunsDialog', () => {
  it('lists the runs as answered, each with its state, command and launch text; Run again hands the run on', async () => {
    // Newest first, as list_runs answers.
    history.entries = [
      run('3', 'running', null, { rebuild: true }),
      run('2', 'failed', 3, {}),
      run('1', 'ended', 0, { kind: 'clean', launch: '', scope: '', terminal: '' }, false),
    ];
    const again = vi.fn();
    render(RunsDialog, { onclose: () => {}, onrunagain: again });

    const items = await screen.findAllByRole('listitem');
    expect(states()).toEqual(['Running', 'Failed 3', 'Ended 0']);
    expect(items.map((item) => item.querySelector('h3')?.textContent)).toEqual([
      'Rebuild dev (local)',
      'Run dev (local)',
      'Clear Cache',
    ]);
    expect(items[1]?.querySelector('pre.command')?.textContent).toBe('/opt/pondrel.sh --launch dev # 2');
    // The launch text is read and drawn once its section opens.
    const text = items[1]?.querySelector('details') as HTMLDetailsElement;
    expect(text.querySelector('pre.launch-text')).toBeNull();
    expect(backend.commands()).not.toContain('read_run_text');
    text.open = true;
    await fireEvent(text, new Event('toggle'));
    await vi.waitFor(() => expect(items[1]?.querySelector('pre.launch-text')?.textContent).toContain('TOKEN=(hidden)'));
    expect(screen.getAllByRole('button', { name: /again$/ }).map((button) => button.textContent?.trim())).toEqual([
      'Rebuild again',
      'Run again',
    ]);
    await fireEvent.click(screen.getByRole('button', { name: 'Run again' }));
    expect(again).toHaveBeenCalledExactlyOnceWith(
      expect.objectContaining({ run: expect.objectContaining({ id: '2' }) }),
    );

    // The running launch is shown ended once its end is recorded; the others are left as drawn.
    const failed = items[1];
    history.change((runs) => {
      runs[0]!.state = 'ended';
      runs[0]!.exitStatus = 0;
    });
    await vi.waitFor(() => expect(states()).toEqual(['Ended 0', 'Failed 3', 'Ended 0']));
    expect(screen.getAllByRole('listitem')[1]).toBe(failed);
  });

  it('reads no launch text for a run without one, and shows why one could not be read', async () => {
    history.entries = [run('2', 'ended', 0, {}), run('1', 'ended', 0, {}, false)];
    backend.fail('read_run_text', 'runs.jsonl: Permission denied');
    render(RunsDialog, { onclose: () => {}, onrunagain: () => {} });
    const items = await screen.findAllByRole('listitem');
    for (const item of items) {
      const details = item.querySelector('details') as HTMLDetailsElement;
      details.open = true;
      await fireEvent(details, new Event('toggle'));
    }
    expect(await screen.findByText('runs.jsonl: Permission denied')).toBeTruthy();
    expect(items[1]?.textContent).toContain('There was no launch file.');
    expect(backend.commands().filter((command) => command === 'read_run_text')).toHaveLength(1);
  });

  it('says when there is nothing yet, and shows a failure', async () => {
    render(RunsDialog, { onclose: () => {}, onrunagain: () => {} });
    expect(await screen.findByText(/No runs in this workspace yet/)).toBeTruthy();
    cleanup();
    backend.fail('list_runs', 'runs.jsonl is a symbolic link');
    history.change();
    render(RunsDialog, { onclose: () => {}, onrunagain: () => {} });
    expect(await screen.findByText('runs.jsonl is a symbolic link')).toBeTruthy();
  });

  it('asks for older runs than the first page only when the backend has more', async () => {
    const all = Array.from({ length: 30 }, (_, n) => run(String(29 - n).padStart(16, '0'), 'ended', 0, {}));
    // The first page stops short of the history: the backend says there is more.
    backend.answer('list_runs', ({ limit }) =>
      limit > 200 ? { runs: all, more: false } : { runs: all.slice(0, 20), more: true },
    );
    render(RunsDialog, { onclose: () => {}, onrunagain: () => {} });
    await vi.waitFor(() => expect(drawn()).toBe(20));
    await fireEvent.click(screen.getByRole('button', { name: 'Show older runs' }));

    await vi.waitFor(() => expect(drawn()).toBe(30));
    // Every read before asked for the first page; the button, once, for a page more.
    const limits = backend.callsOf('list_runs').map((args) => args.limit);
    expect(limits.filter((limit) => limit !== 200)).toEqual([400]);
    expect(limits.at(-1)).toBe(400);
    expect(screen.queryByRole('button', { name: /older runs/ })).toBeNull();
  });

  it('draws a long history a page at a time, and a clicked notice opens at its run', async () => {
    history.entries = Array.from({ length: 60 }, (_, n) => run(String(59 - n).padStart(16, '0'), 'ended', 0, {}));
    const scrolled: string[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push((this as HTMLElement).dataset.runId ?? '');
    };
    render(RunsDialog, { onclose: () => {}, onrunagain: () => {} });
    await vi.waitFor(() => expect(drawn()).toBe(50));
    expect(screen.getByRole('button', { name: 'Show 10 more of 10 older runs' })).toBeTruthy();

    // The oldest run is on no page drawn yet.
    shownRun.set('0'.repeat(16));
    await vi.waitFor(() => expect(scrolled).toEqual(['0'.repeat(16)]));
    expect(drawn()).toBe(60);
    expect(screen.queryByRole('button', { name: /more of/ })).toBeNull();
    expect(shownRun.get()).toBeNull();
    // Drawing sixty entries takes jsdom seconds on a busy machine.
  }, 30_000);

  it('Use this launch text shows what it changes, hidden values masked, and writes nothing until used', async () => {
    history.entries = [run('2', 'ended', 0, {}), run('1', 'ended', 0, { textCut: true })];
    backend.answer('launch_from_run', {
      ref: { workspace, name: 'dev', shared: false },
      config: freshLaunchConfig(),
      changes: [
        { before: 'memory 8g', after: 'memory 2g', hidden: false },
        { before: 'env TOKEN=now', after: 'env TOKEN=then', hidden: true },
      ],
      changesLeftOut: 0,
      lostHidden: ['GONE'],
    });
    render(RunsDialog, { onclose: () => {}, onrunagain: () => {} });
    // A text kept cut cannot be used again: only the whole one offers it.
    const use = await screen.findAllByRole('button', { name: 'Use this launch text' });
    expect(use).toHaveLength(1);
    await fireEvent.click(use[0]!);
    const panel = await screen.findByRole('region', { name: 'Use this launch text' });
    expect(backend.callsOf('launch_from_run')).toEqual([{ workspace, runId: '2' }]);
    const rows = [...panel.querySelectorAll('tbody tr')].map((row) => row.textContent);
    expect(rows).toEqual(['memory 8gmemory 2g', 'env TOKEN=(hidden)env TOKEN=(hidden)']);
    expect(panel.textContent).toContain('GONE');
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('region', { name: 'Use this launch text' })).toBeNull();
    expect(backend.commands()).not.toContain('save_launch');
  });
});
