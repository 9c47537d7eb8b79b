// Keeps the container engine's state current, so that Run, Rebuild and the status bar notice an
// engine that starts or stops, without keeping the machine busy: only while the user can see the
// window and works in it, with the quick probe (the daemon's socket, or the engine's `version`),
// less often while nothing changes. The full probe (the engines' `info`) runs at start, when a
// quick answer differs, when the window comes back after a long while and when the user asks.

import { checkDockerStatus } from './commands';
import { engineStatus } from './status';
import type { EngineStatus } from './types';
import { onWatchChange, pageWatched } from './watched';

/** The first pause, and the one after every change. */
export const ENGINE_POLL_MS = 30_000;
/** Each answer that changes nothing doubles the pause, up to this. */
export const ENGINE_POLL_MAX_MS = 240_000;
/** Back in the window this long after the last probe: a full probe at once. */
export const ENGINE_STALE_MS = 300_000;

interface EnginePollOptions {
  /** One probe; a rejection leaves the last status in place. */
  check(full: boolean): Promise<EngineStatus>;
  /** The status shown now, compared with each answer. */
  current(): EngineStatus | null;
  /** Receives each answer that differs from the status shown. */
  apply(status: EngineStatus): void;
  /** Whether the window is visible and focused; asked again on every focus or visibility change. */
  watched?(): boolean;
  intervalMs?: number;
}

function sameEngine(a: EngineStatus | null, b: EngineStatus): boolean {
  return a !== null && a.running === b.running && a.engine === b.engine;
}

/**
 * Starts the poll; the first probe runs one pause from now (start-up has just asked). A probe
 * does not wait for the one before: a slow engine does not stretch the pause. Returns the stop
 * function; answers that arrive after it was called are dropped.
 */
export function startEnginePoll({
  check,
  current,
  apply,
  watched = pageWatched,
  intervalMs = ENGINE_POLL_MS,
}: EnginePollOptions): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let pause = intervalMs;
  let asked = Date.now();

  const probe = async (full: boolean): Promise<void> => {
    asked = Date.now();
    let answer = await check(full);
    // A quick answer that tells of a change is made sure of before it is shown.
    if (!full && !stopped && !sameEngine(current(), answer)) answer = await check(true);
    if (stopped) return;
    const before = current();
    const changed = before === null || !sameEngine(before, answer) || before.version !== answer.version;
    pause = changed ? intervalMs : Math.min(pause * 2, ENGINE_POLL_MAX_MS);
    if (changed) apply(answer);
    // The next probe, already waiting, keeps to the new pause from this one's start.
    if (timer !== undefined) arm(asked + pause - Date.now());
  };
  const ask = (full: boolean): void => void probe(full).catch(() => {});

  const arm = (delay = pause): void => {
    clearTimeout(timer);
    timer = undefined;
    if (!stopped && watched()) timer = setTimeout(tick, Math.max(0, delay));
  };
  const tick = (): void => {
    ask(false);
    arm();
  };
  // Away, nothing is asked; back, a probe at once when the last is a pause old, in full when
  // it is much older.
  const watchChanged = (): void => {
    if (!watched()) {
      clearTimeout(timer);
      timer = undefined;
      return;
    }
    if (timer !== undefined) return;
    const away = Date.now() - asked;
    if (away >= ENGINE_STALE_MS) ask(true);
    else if (away >= intervalMs) ask(false);
    arm();
  };

  const stopWatching = onWatchChange(watchChanged);
  arm();
  return () => {
    stopped = true;
    clearTimeout(timer);
    stopWatching();
  };
}

/** A full probe now, shown at once; the user asked. */
export async function checkEngineNow(): Promise<EngineStatus> {
  const status = await checkDockerStatus(true);
  engineStatus.set(status);
  return status;
}

/**
 * The page's poll: starts once start-up's own probe (`after`) has settled, unless stopped
 * before, and keeps the engine status store current. Returns the stop function for the page's
 * teardown.
 */
export function startEngineStatusPoll(after: Promise<unknown>): () => void {
  let stopped = false;
  let stopPoll: (() => void) | undefined;
  const start = (): void => {
    if (stopped) return;
    stopPoll = startEnginePoll({
      check: checkDockerStatus,
      current: () => engineStatus.get(),
      apply: (status) => engineStatus.set(status),
    });
  };
  after.then(start, start);
  return () => {
    stopped = true;
    stopPoll?.();
  };
}
