// The containers working on the open workspace, which the status bar shows ("2 agents
// running"). Asked when the workspace opens, when a run starts, when the window gets the focus
// and, while the list is open or something runs, again after a pause while the window is in use;
// never while nothing runs.

import * as commands from './commands';
import { errorText } from './errorText';
import { dialogs } from './services';
import { agentList, agentListOpen, runWatchState as state } from './runState';
import { currentWorkspace } from './stores';
import type { RunningAgent, AgentList } from './types';
import { onWatchChange, pageWatched } from './watched';

/** The pause between two questions while the list is open, and while something runs. */
export const AGENTS_OPEN_MS = 3_000;
export const AGENTS_LIVE_MS = 15_000;

/** How long to wait before asking again; null: not at all, since nothing runs. */
export function nextAgentsAsk(list: AgentList | null, open: boolean): number | null {
  if (open) return AGENTS_OPEN_MS;
  if (list !== null && (list.agents.length > 0 || list.liveRuns > 0)) return AGENTS_LIVE_MS;
  return null;
}

/** "1 agent running", "2 agents running"; '' with none. */
export function agentsLabel(count: number): string {
  if (count === 0) return '';
  return `${count} agent${count === 1 ? '' : 's'} running`;
}

/** What the agent is to the user: its launch when a run of this app matched, else its container. */
export function agentTitle(agent: RunningAgent): string {
  return agent.launch ? `${agent.launch} (${agent.name})` : agent.name;
}

/** How long it has run, from seconds since the epoch: "40 s", "12 min", "3 h 5 min", "2 d 4 h". */
export function runningFor(started: number, now: number): string {
  if (started === 0) return '';
  const seconds = Math.max(0, Math.floor(now - started));
  if (seconds < 60) return `${seconds} s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} h ${minutes % 60} min`;
  return `${Math.floor(hours / 24)} d ${hours % 24} h`;
}

/** Asks for the open workspace's agents; a failure keeps the last answer, an answer for a
 * workspace no longer open or older than another is dropped. */
export async function refreshAgents(): Promise<void> {
  const workspace = currentWorkspace.get();
  const number = ++state.agentsAsked;
  if (!workspace) {
    agentList.set(null);
    return;
  }
  try {
    const list = await commands.listAgents(workspace);
    if (number === state.agentsAsked && workspace === currentWorkspace.get()) agentList.set(list);
  } catch (error) {
    console.error('Failed to list the agents:', error);
  }
}

/** Stop, after a confirmation that names the agent (Cancel is the default); the list is asked again after. */
export async function askToStopAgent(agent: RunningAgent): Promise<void> {
  const workspace = currentWorkspace.get();
  const ok = await dialogs.confirm(
    'Stop agent',
    `Stop ${agentTitle(agent)}? Its ${agent.engine} container ${agent.name} gets 10 seconds to end, then is killed; what the agent has not written is lost.`,
    'Stop',
    'destructive',
  );
  if (!ok) return;
  try {
    await commands.stopAgent(workspace, agent.engine, agent.id);
  } catch (error) {
    await dialogs.tell('Failed to stop the agent', errorText(error));
  }
  await refreshAgents();
}

/**
 * Keeps `agentList` current from when start-up (`after`) settles: on a workspace change, on
 * focus, when the list opens and, after each answer while the window is in use, once more
 * after nextAgentsAsk's pause. Returns the stop function.
 */
export function startAgentWatch(after: Promise<unknown>): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let workspace = currentWorkspace.get();
  const schedule = (): void => {
    clearTimeout(timer);
    timer = undefined;
    const pause = nextAgentsAsk(agentList.get(), agentListOpen.get());
    if (!stopped && pause !== null && pageWatched()) timer = setTimeout(ask, pause);
  };
  // The next question waits for the answer: an engine slower than the pause is not asked twice.
  const ask = (): void => {
    clearTimeout(timer);
    timer = undefined;
    if (!stopped) void refreshAgents().finally(schedule);
  };
  const unsubscribe = [
    // An answer asked elsewhere (a run started) may start or end the pauses.
    agentList.subscribe(schedule),
    agentListOpen.subscribe((open) => (open ? ask() : schedule())),
    currentWorkspace.subscribe((path) => {
      if (path === workspace) return;
      workspace = path;
      agentList.set(null);
      ask();
    }),
  ];
  // Coming back asks at once; leaving the window ends the pauses until then.
  const stopWatching = onWatchChange(() => (pageWatched() ? ask() : schedule()));
  after.then(ask, ask);
  return () => {
    stopped = true;
    clearTimeout(timer);
    stopWatching();
    for (const stop of unsubscribe) stop();
  };
}
