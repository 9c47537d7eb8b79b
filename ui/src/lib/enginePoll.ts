// Asks the container engine for its state on a fixed period, for as long as the page lives, so
// that Run, Rebuild and the status bar notice an engine that starts or stops.

import { checkDockerStatus } from './commands';
import { engineStatus } from './status';
import type { EngineStatus } from './types';

export const ENGINE_POLL_MS = 30_000;

interface EnginePollOptions {
  /** One probe; a rejection leaves the last status in place. */
  check(): Promise<EngineStatus>;
  /** Receives every answer. */
  apply(status: EngineStatus): void;
  intervalMs?: number;
}

/**
 * Starts the poll; the first probe runs one period from now (start-up has just asked). Probes do
 * not wait for each other: a slow engine does not stretch the period. Returns the stop function;
 * answers that arrive after it was called are dropped.
 */
export function startEnginePoll({ check, apply, intervalMs = ENGINE_POLL_MS }: EnginePollOptions): () => void {
  let stopped = false;
  const timer = setInterval(() => {
    check().then(
      (status) => {
        if (!stopped) apply(status);
      },
      () => {},
    );
  }, intervalMs);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}

/**
 * The page's poll: starts once start-up (`after`) has settled, unless stopped before, and keeps
 * the engine status store current. Returns the stop function for the page's teardown.
 */
export function startEngineStatusPoll(after: Promise<unknown>): () => void {
  let stopped = false;
  let stopPoll: (() => void) | undefined;
  const start = (): void => {
    if (stopped) return;
    stopPoll = startEnginePoll({
      check: checkDockerStatus,
      apply: (status) => engineStatus.set(status),
    });
  };
  after.then(start, start);
  return () => {
    stopped = true;
    stopPoll?.();
  };
}
