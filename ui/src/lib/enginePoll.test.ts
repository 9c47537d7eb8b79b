import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ENGINE_POLL_MAX_MS,
  ENGINE_POLL_MS,
  ENGINE_STALE_MS,
  checkEngineNow,
  startEnginePoll,
  startEngineStatusPoll,
} from './enginePoll';
import { resetServices } from './services';
import { engineStatus } from './status';
import { FixtureBackend } from './testing/fixtureBackend';
import type { EngineStatus } from './types';

const running: EngineStatus = { running: true, engine: 'docker', version: '27.1.0', label: 'docker 27.1.0' };
const stopped: EngineStatus = { running: false, engine: '', version: '', label: 'Docker not running' };

/** A poll over a status held here, in a window that is watched until told otherwise. */
function poll(answer: (full: boolean) => Promise<EngineStatus>, initial: EngineStatus | null = stopped) {
  let status = initial;
  let watched = true;
  const check = vi.fn(answer);
  const applied: EngineStatus[] = [];
  const stop = startEnginePoll({
    check,
    current: () => status,
    apply: (next) => {
      status = next;
      applied.push(next);
    },
    watched: () => watched,
  });
  const see = (shown: boolean, event: 'focus' | 'blur' | 'visibilitychange'): void => {
    watched = shown;
    (event === 'visibilitychange' ? document : window).dispatchEvent(new Event(event));
  };
  return { check, applied, stop, see };
}

/** The time between each of `times` and the one before, the first counted from `from`. */
function gaps(times: number[], from: number): number[] {
  return times.map((at, i) => at - (times[i - 1] ?? from));
}

describe('startEnginePoll', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('probes quickly once per pause, first after one whole pause, and shows each change made sure of in full', async () => {
    const answers = [running, running, stopped, stopped];
    const { check, applied, stop } = poll(async () => answers.shift() ?? stopped);

    await vi.advanceTimersByTimeAsync(ENGINE_POLL_MS - 1);
    expect(check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(check.mock.calls).toEqual([[false], [true]]);
    expect(applied).toEqual([running]);
    await vi.advanceTimersByTimeAsync(ENGINE_POLL_MS);
    expect(check.mock.calls).toEqual([[false], [true], [false], [true]]);
    expect(applied).toEqual([running, stopped]);
    stop();
  });

  it('backs off while nothing changes, up to a limit, and comes back to the first pause on a change', async () => {
    let answer = stopped;
    const { check, applied, stop } = poll(async () => answer);
    const askedAt: number[] = [];
    check.mockImplementation(async () => {
      askedAt.push(Date.now());
      return answer;
    });
    const start = Date.now();
    await vi.advanceTimersByTimeAsync(30 * ENGINE_POLL_MAX_MS);
    const pauses = gaps(askedAt, start);
    expect(pauses.slice(0, 5)).toEqual([
      ENGINE_POLL_MS,
      2 * ENGINE_POLL_MS,
      4 * ENGINE_POLL_MS,
      ENGINE_POLL_MAX_MS,
      ENGINE_POLL_MAX_MS,
    ]);
    expect(check.mock.calls.every(([full]) => !full)).toBe(true);
    expect(applied).toEqual([]);

    // The engine starts: the next probe notices, makes sure in full, and the pauses start again
    // from the first.
    answer = running;
    askedAt.length = 0;
    await vi.advanceTimersByTimeAsync(ENGINE_POLL_MAX_MS + 3 * ENGINE_POLL_MS);
    expect(applied).toEqual([running]);
    const afterChange = gaps(askedAt, askedAt[0] ?? 0).slice(1, 4);
    expect(afterChange).toEqual([0, ENGINE_POLL_MS, 2 * ENGINE_POLL_MS]);
    stop();
  });

  it('a quick answer the full probe does not confirm shows nothing', async () => {
    // `podman version` answers while `podman info` fails: the engine stays shown as stopped.
    const { check, applied, stop } = poll(async (full) => (full ? stopped : { ...running, engine: 'podman' }));
    await vi.advanceTimersByTimeAsync(3 * ENGINE_POLL_MS);
    expect(check.mock.calls).toEqual([[false], [true], [false], [true]]);
    expect(applied).toEqual([]);
    stop();
  });

  it('a failed probe applies nothing and the poll goes on', async () => {
    const { check, applied, stop } = poll(async () => running);
    check.mockRejectedValueOnce('boom');
    await vi.advanceTimersByTimeAsync(ENGINE_POLL_MS);
    expect(applied).toEqual([]);
    await vi.advanceTimersByTimeAsync(ENGINE_POLL_MS);
    expect(applied).toEqual([running]);
    stop();
  });

  it('does not wait for a slow probe before starting the next', async () => {
    const { check, stop } = poll(() => new Promise<EngineStatus>(() => {}));
    await vi.advanceTimersByTimeAsync(3 * ENGINE_POLL_MS);
    expect(check).toHaveBeenCalledTimes(3);
    stop();
  });

  it.each([
    { away: 'blur', back: 'focus' },
    { away: 'visibilitychange', back: 'visibilitychange' },
  ] as const)(
    'asks nothing while the window is away ($away), and on return as long as it was away',
    async ({ away, back }) => {
      const { check, see, stop } = poll(async () => stopped);
      see(false, away);
      await vi.advanceTimersByTimeAsync(ENGINE_STALE_MS - 1);
      expect(check).not.toHaveBeenCalled();

      // Away less than the long absence: a quick probe at once, and the pauses go on.
      see(true, back);
      expect(check.mock.calls).toEqual([[false]]);
      see(false, away);
      await vi.advanceTimersByTimeAsync(ENGINE_STALE_MS);
      see(true, back);
      expect(check.mock.calls).toEqual([[false], [true]]);

      // Back again soon after an answer: nothing at once.
      see(false, away);
      await vi.advanceTimersByTimeAsync(ENGINE_POLL_MS / 2);
      see(true, back);
      expect(check).toHaveBeenCalledTimes(2);
      // Two answers changed nothing, so the pause is four times the first; a second focus event
      // does not push the next probe back.
      await vi.advanceTimersByTimeAsync(2 * ENGINE_POLL_MS);
      see(true, back);
      await vi.advanceTimersByTimeAsync(2 * ENGINE_POLL_MS - 1);
      expect(check).toHaveBeenCalledTimes(2);
      await vi.advanceTimersByTimeAsync(1);
      expect(check).toHaveBeenCalledTimes(3);
      stop();
    },
  );

  it('stop ends the probes, its listeners, and drops an answer still on its way', async () => {
    let answer: (status: EngineStatus) => void = () => {};
    const { check, applied, stop, see } = poll(() => new Promise<EngineStatus>((resolve) => (answer = resolve)));

    await vi.advanceTimersByTimeAsync(ENGINE_POLL_MS);
    stop();
    answer(running);
    see(true, 'focus');
    await vi.advanceTimersByTimeAsync(ENGINE_STALE_MS + ENGINE_POLL_MS);
    expect(check).toHaveBeenCalledTimes(1);
    expect(applied).toEqual([]);
  });
});

describe('startEngineStatusPoll', () => {
  let backend: FixtureBackend;
  beforeEach(() => {
    vi.useFakeTimers();
    backend = new FixtureBackend({ check_docker_status: running }).install();
    engineStatus.set(stopped);
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    resetServices();
  });

  it('starts when start-up settles, even a failed one, and feeds the status store', async () => {
    const stop = startEngineStatusPoll(Promise.reject(new Error('start-up failed')));
    await vi.advanceTimersByTimeAsync(ENGINE_POLL_MS);
    expect(backend.commands()).toEqual(['check_docker_status', 'check_docker_status']);
    expect(backend.callsOf('check_docker_status')).toEqual([{ full: false }, { full: true }]);
    expect(engineStatus.get()).toEqual(running);
    stop();
  });

  it('a page torn down before start-up ended never polls', async () => {
    let finishStartUp: () => void = () => {};
    const stop = startEngineStatusPoll(new Promise<void>((resolve) => (finishStartUp = resolve)));
    stop();
    finishStartUp();
    await vi.advanceTimersByTimeAsync(3 * ENGINE_POLL_MS);
    expect(backend.calls).toEqual([]);
  });

  it('a window that is not focused is not polled', async () => {
    vi.mocked(document.hasFocus).mockReturnValue(false);
    const stop = startEngineStatusPoll(Promise.resolve());
    await vi.advanceTimersByTimeAsync(3 * ENGINE_POLL_MS);
    expect(backend.calls).toEqual([]);
    stop();
  });

  it('asks in full at once when the user asks', async () => {
    expect(await checkEngineNow()).toEqual(running);
    expect(backend.callsOf('check_docker_status')).toEqual([{ full: true }]);
    expect(engineStatus.get()).toEqual(running);
  });
});
