import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { shownDialog } from '../lib/dialogs';
import { freshLaunchConfig } from '../lib/launchDefaults';
import { askToRun, type RunQuestion } from '../lib/launchReview';
import { agentList, agentListOpen, shownRun } from '../lib/runState';
import { resetServices } from '../lib/services';
import { engineStatus } from '../lib/status';
import { currentWorkspace } from '../lib/stores';
import { FixtureBackend } from '../lib/testing/fixtureBackend';
import { resetPageState } from '../lib/testing/pageState';
import { RunHistory } from '../lib/testing/runHistory';
import type { FileReview, RunningAgent } from '../lib/types';
import ActionBar from './ActionBar.svelte';
import AgentsIndicator from './AgentsIndicator.svelte';
import ReviewDialog from './ReviewDialog.svelte';

const web: RunningAgent = {
  engine: 'podman',
  id: 'c1',
  name: 'pondrel-web-1',
  image: 'pondrel:web',
  state: 'running',
  started: Math.floor(Date.now() / 1000) - 125,
  run: 'r1',
  launch: 'web',
};
// A container of the workspace that no run of this app started.
const stranger: RunningAgent = { ...web, engine: 'docker', id: 'c2', name: 'dev-shell', run: '', launch: '' };

const W = '/home/u/proj';
let backend: FixtureBackend;
// What list_agents answers now.
let agents: RunningAgent[] = [];

beforeEach(() => {
  resetPageState();
  agents = [];
  vi.spyOn(console, 'error').mockImplementation(() => {});
  backend = new FixtureBackend({
    ...new RunHistory().fixtures(),
    list_agents: () => ({ engines: ['podman'], agents, liveRuns: 0 }),
  }).install();
  currentWorkspace.set(W);
});

afterEach(() => {
  for (let dialog = shownDialog.get(); dialog; dialog = shownDialog.get()) dialog.answer(null);
  cleanup();
  resetPageState();
  resetServices();
  vi.restoreAllMocks();
});

describe('AgentsIndicator', () => {
  it('shows nothing while no agent runs', () => {
    agentList.set({ engines: ['podman'], agents: [], liveRuns: 1 });
    const { container } = render(AgentsIndicator);
    expect(container.textContent?.trim()).toBe('');
  });

  it('opens the list: each agent with its launch, how long it has run, Output for a run of this app and Stop', async () => {
    agentList.set({ engines: ['podman', 'docker'], agents: [web, stranger], liveRuns: 1 });
    render(AgentsIndicator);
    const toggle = screen.getByRole('button', { name: '2 agents running' });
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    await fireEvent.click(toggle);
    expect(agentListOpen.get()).toBe(true);

    const items = screen.getByRole('region', { name: 'Agents running on this workspace' }).querySelectorAll('li');
    expect([...items].map((item) => item.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      'web (pondrel-web-1) podman · pondrel:web · running for 2 min Output Stop',
      'dev-shell docker · pondrel:web · running for 2 min Stop',
    ]);
    await fireEvent.click(screen.getByRole('button', { name: 'Output' }));
    expect(shownRun.get()).toBe('r1');

    await fireEvent.click(screen.getAllByRole('button', { name: 'Stop' })[1]!);
    await vi.waitFor(() => expect(shownDialog.get()?.title).toBe('Stop agent'));
    expect(shownDialog.get()?.message).toContain('Stop dev-shell?');
    // Cancel is the default: the destructive action is not the suggested one.
    expect(shownDialog.get()?.actions).toEqual([{ label: 'Stop', style: 'destructive' }]);
    shownDialog.get()?.answer(null);
    expect(backend.callsOf('stop_agent')).toEqual([]);

    // Escape closes the list; with no agent left it closes by itself.
    await fireEvent.keyDown(items[0]!, { key: 'Escape' });
    expect(agentListOpen.get()).toBe(false);
    agentListOpen.set(true);
    agentList.set({ engines: ['podman'], agents: [], liveRuns: 0 });
    await vi.waitFor(() => expect(agentListOpen.get()).toBe(false));
  });

  it('Output opens the Runs dialog, and closing it forgets the run', async () => {
    engineStatus.set({ running: true, engine: 'podman', version: '5.4', label: 'podman 5.4' });
    render(ActionBar);
    expect(screen.queryByRole('dialog', { name: 'Runs' })).toBeNull();
    shownRun.set('r1');
    const runs = await screen.findByRole('dialog', { name: 'Runs' });
    await fireEvent.keyDown(runs, { key: 'Escape' });
    await vi.waitFor(() => expect(screen.queryByRole('dialog', { name: 'Runs' })).toBeNull());
    expect(shownRun.get()).toBeNull();
  });
});

describe('ReviewDialog', () => {
  const planted: FileReview = {
    shared: true,
    path: `${W}/.pondrel/launches/dev.conf`,
    state: 'new',
    current: freshLaunchConfig(),
    previous: null,
    fingerprint: 'f-shared',
    lines: [],
    linesLeftOut: 0,
    lineEndingsOnly: false,
    findings: [],
    checks: [],
  };
  const question = (files: FileReview[]): RunQuestion => ({
    name: 'dev',
    rebuild: false,
    files,
    reads: [],
    state: files.length ? 'new' : 'approved',
    findings: [{ field: 'cpus', index: null, level: 'error', message: 'CPUs "x" is not a number.' }],
    errors: 1,
    ask: true,
  });

  it.each([
    { agents: [web], files: [planted], warning: 'An agent is running on this workspace: its container can change' },
    { agents: [web, stranger], files: [planted], warning: '2 agents are running on this workspace: their containers' },
    { agents: [], files: [planted], warning: null },
    // Nothing to approve: only the checks are asked about.
    { agents: [web], files: [], warning: null },
  ])(
    'warns while $agents.length agents run and $files.length files wait for approval',
    async ({ agents: running, files, warning }) => {
      agents = running;
      render(ReviewDialog);
      void askToRun(question(files));
      await vi.waitFor(() => expect(backend.callsOf('list_agents')).toEqual([{ workspace: W }]));
      await vi.waitFor(() => expect(agentList.get()?.agents).toHaveLength(running.length));
      const alert = screen.queryByRole('alert');
      if (warning === null) expect(alert).toBeNull();
      else expect(alert?.textContent).toContain(warning);
    },
  );
});
