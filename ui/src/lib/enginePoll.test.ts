import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ENGINE_POLL_MS, startEnginePoll, startEngineStatusPoll } from './enginePoll';
import { resetServices } from './services';
import { engineStatus } from './status';
import { FixtureBackend } from './testing/fixtureBackend';
import type { EngineStatus } from './types';

const running: EngineStatus = { running: true, engine: 'docker', version: '27.1.0' };
const stopped: EngineStatus = { running: false, engine: '', version: '' };

describe('startEnginePoll', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('probes once per period, first after one whole period, and applies each answer', async () => {
    const answers = [running, stopped, running];
    const check = vi.fn(async () => answers.shift() ?? stopped);
    const applied: EngineStatus[] = [];
    const stop = startEnginePoll({ check, apply: (status) => applied.push(status) });

    await vi.advanceTimersByTimeAsync(ENGINE_POLL_MS - 1);
    expect(check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(applied).toEqual([running]);
    await vi.advanceTimersByTimeAsync(2 * ENGINE_POLL_MS);
    expect(check).toHaveBeenCalledTimes(3);
    expect(applied).toEqual([running, stopped, running]);
    stop();
  });

  it('a failed probe applies nothing and the poll goes on', async () => {
    const check = vi.fn<() => Promise<EngineStatus>>().mockRejectedValueOnce('boom').mockResolvedValue(running);
    const apply = vi.fn();
    const stop = startEnginePoll({ check, apply });

    await vi.advanceTimersByTimeAsync(ENGINE_POLL_MS);
    expect(apply).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(ENGINE_POLL_MS);
    expect(apply).toHaveBeenCalledExactlyOnceWith(running);
    stop();
  });

  it('does not wait for a slow probe before starting the next', async () => {
    const check = vi.fn(() => new Promise<EngineStatus>(() => {}));
    const stop = startEnginePoll({ check, apply: () => {} });
    await vi.advanceTimersByTimeAsync(3 * ENGINE_POLL_MS);
    expect(check).toHaveBeenCalledTimes(3);
    stop();
  });

  it('stop ends the probes and drops an answer still on its way', async () => {
    let answer: (status: EngineStatus) => void = () => {};
    const check = vi.fn(() => new Promise<EngineStatus>((resolve) => (answer = resolve)));
    const apply = vi.fn();
    const stop = startEnginePoll({ check, apply, intervalMs: 1000 });

    await vi.advanceTimersByTimeAsync(1000);
    stop();
    answer(running);
    await vi.advanceTimersByTimeAsync(5000);
    expect(check).toHaveBeenCalledTimes(1);
    expect(apply).not.toHaveBeenCalled();
  });
});

describe('startEngineStatusPoll', () => {
  let backend: FixtureBackend;
  beforeEach(() => {
    vi.useFakeTimers();
    backend = new FixtureBackend({ check_docker_status: running }).install();
    engineStatus.set(stopped);
  });
  afterEach(() => {
    vi.useRealTimers();
    resetServices();
  });

  it('starts when start-up settles, even a failed one, and feeds the status store', async () => {
    const stop = startEngineStatusPoll(Promise.reject(new Error('start-up failed')));
    await vi.advanceTimersByTimeAsync(ENGINE_POLL_MS);
    expect(backend.commands()).toEqual(['check_docker_status']);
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
});
