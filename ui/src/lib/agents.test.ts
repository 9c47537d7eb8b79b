import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AGENTS_LIVE_MS,
  AGENTS_OPEN_MS,
  agentsLabel,
  agentTitle,
  askToStopAgent,
  nextAgentsAsk,
  refreshAgents,
  runningFor,
  startAgentWatch,
} from './agents';
import { agentList, agentListOpen } from './runState';
import { resetServices } from './services';
import { currentWorkspace } from './stores';
import { FakeDialogs } from './testing/fakeDialogs';
import { FixtureBackend } from './testing/fixtureBackend';
import { resetPageState } from './testing/pageState';
import type { AgentList, RunningAgent } from './types';

const W = '/home/u/proj';
const OTHER = '/home/u/other';

const web: RunningAgent = {
  engine: 'podman',
  id: 'c1',
  name: 'pondrel-web-1',
  image: 'pondrel:web',
  state: 'running',
  started: 1000,
  run: 'r1',
  launch: 'web',
};
const list = (agents: RunningAgent[], liveRuns = 0): AgentList => ({ engines: ['podman'], agents, liveRuns });

describe('the words', () => {
  it.each([
    [0, ''],
    [1, '1 agent running'],
    [2, '2 agents running'],
  ])('%i agents: "%s"', (count, label) => {
    expect(agentsLabel(count)).toBe(label);
  });

  it.each([
    [1000, 1040, '40 s'],
    [1000, 1000 + 12 * 60 + 5, '12 min'],
    [1000, 1000 + 3 * 3600 + 5 * 60, '3 h 5 min'],
    [1000, 1000 + 2 * 86400 + 4 * 3600, '2 d 4 h'],
    [1000, 990, '0 s'], // clocks a little apart
    [0, 1000, ''], // no start time
  ])('started %i, now %i: "%s"', (started, now, text) => {
    expect(runningFor(started, now)).toBe(text);
  });

  it('names the launch when a run matched, else the container', () => {
    expect(agentTitle(web)).toBe('web (pondrel-web-1)');
    expect(agentTitle({ ...web, run: '', launch: '' })).toBe('pondrel-web-1');
  });
});

describe('when to ask again', () => {
  it.each([
    { what: 'the list open', answer: list([]), open: true, pause: AGENTS_OPEN_MS },
    { what: 'an agent running', answer: list([web]), open: false, pause: AGENTS_LIVE_MS },
    { what: 'a run live, its container not up yet', answer: list([], 1), open: false, pause: AGENTS_LIVE_MS },
    { what: 'nothing running', answer: list([]), open: false, pause: null },
    { what: 'no answer yet', answer: null, open: false, pause: null },
  ])('$what', ({ answer, open, pause }) => {
    expect(nextAgentsAsk(answer, open)).toBe(pause);
  });
});

// What list_agents answers now: the containers and the count of live runs.
let agents: RunningAgent[] = [];
let liveRuns = 0;

function freshPage(): FixtureBackend {
  resetPageState();
  agents = [];
  liveRuns = 0;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  return new FixtureBackend({ list_agents: () => list(agents, liveRuns) }).install();
}

function leavePage(): void {
  resetPageState();
  resetServices();
  vi.useRealTimers();
  vi.restoreAllMocks();
}

describe('the watch', () => {
  let backend: FixtureBackend;
  let stop = () => {};

  let focused = true;

  beforeEach(() => {
    backend = freshPage();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    currentWorkspace.set(W);
    focused = true;
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
  });
  afterEach(() => {
    stop();
    leavePage();
  });

  const asks = () => backend.callsOf('list_agents').length;

  it('asks nothing more while nothing runs; asks after a pause while an agent runs, until it is gone', async () => {
    stop = startAgentWatch(Promise.resolve());
    await vi.advanceTimersByTimeAsync(0);
    expect(asks()).toBe(1);
    expect(vi.getTimerCount()).toBe(0);

    // A run starts: its answer counts the live run, and the pauses begin.
    liveRuns = 1;
    await refreshAgents();
    agents = [web];
    await vi.advanceTimersByTimeAsync(AGENTS_LIVE_MS);
    expect(asks()).toBe(3);
    expect(agentList.get()?.agents).toEqual([web]);

    agents = [];
    liveRuns = 0;
    await vi.advanceTimersByTimeAsync(AGENTS_LIVE_MS);
    expect(asks()).toBe(4);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('asks nothing while the window is away, even with an agent running, and at once on its return', async () => {
    agents = [web];
    stop = startAgentWatch(Promise.resolve());
    await vi.advanceTimersByTimeAsync(0);
    expect(asks()).toBe(1);
    focused = false;
    window.dispatchEvent(new Event('blur'));
    await vi.advanceTimersByTimeAsync(AGENTS_LIVE_MS * 4);
    expect(asks()).toBe(1);
    expect(vi.getTimerCount()).toBe(0);

    focused = true;
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(asks()).toBe(2);
    await vi.advanceTimersByTimeAsync(AGENTS_LIVE_MS);
    expect(asks()).toBe(3);
  });

  it('asks on focus, when the list opens and often while it is open, and stops with the page', async () => {
    agents = [web];
    stop = startAgentWatch(Promise.resolve());
    await vi.advanceTimersByTimeAsync(0);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(asks()).toBe(2);

    agentListOpen.set(true);
    await vi.advanceTimersByTimeAsync(AGENTS_OPEN_MS * 2);
    expect(asks()).toBe(5);

    stop();
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(AGENTS_LIVE_MS);
    expect(asks()).toBe(5);
  });

  it('waits for a slow answer before pausing again', async () => {
    agents = [web];
    agentListOpen.set(true);
    stop = startAgentWatch(Promise.resolve());
    const release = backend.hold('list_agents');
    await vi.advanceTimersByTimeAsync(AGENTS_OPEN_MS * 5);
    expect(asks()).toBe(1);
    release();
    await vi.advanceTimersByTimeAsync(AGENTS_OPEN_MS);
    expect(asks()).toBe(2);
  });

  it('drops the answer for a workspace no longer open', async () => {
    agents = [web];
    const release = backend.hold('list_agents');
    const asked = refreshAgents();
    currentWorkspace.set(OTHER);
    release();
    await asked;
    expect(agentList.get()).toBeNull();
  });
});

describe('Stop', () => {
  let backend: FixtureBackend;
  const dialogs = new FakeDialogs();

  beforeEach(() => {
    // A stopped container is gone from the next answer.
    backend = freshPage()
      .answer('stop_agent', ({ id }) => {
        agents = agents.filter((agent) => agent.id !== id);
        return null;
      })
      .install({ dialogs });
    dialogs.questions = [];
    dialogs.told = [];
    currentWorkspace.set(W);
    agents = [web];
  });
  afterEach(leavePage);

  it.each([
    { confirms: false, stops: [] },
    { confirms: true, stops: [{ workspace: W, engine: 'podman', id: 'c1' }] },
  ])('asks first, naming it; stops only on the word ($confirms)', async ({ confirms, stops }) => {
    dialogs.confirms = confirms;
    await askToStopAgent(web);
    expect(dialogs.questions).toEqual([
      'Stop web (pondrel-web-1)? Its podman container pondrel-web-1 gets 10 seconds to end, then is killed; what the agent has not written is lost.',
    ]);
    expect(backend.callsOf('stop_agent')).toEqual(stops);
    // The list is asked again after a stop.
    expect(agentList.get()).toEqual(confirms ? list([]) : null);
  });

  it('says why a stop failed', async () => {
    dialogs.confirms = true;
    backend.fail('stop_agent', 'The container pondrel-web-1 does not mount the workspace /w');
    await askToStopAgent(web);
    expect(dialogs.told).toEqual([
      'Failed to stop the agent: The container pondrel-web-1 does not mount the workspace /w',
    ]);
  });
});
