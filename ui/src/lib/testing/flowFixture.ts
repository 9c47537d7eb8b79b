// The set-up the flows' tests share: a fresh page on a fake backend, and a workspace to work in.

import { expect, vi } from 'vitest';
import { refreshLaunches } from '../launchFlows';
import { resetServices } from '../services';
import { engineStatus, pondrelVersion } from '../status';
import { currentLaunchName, workspaceList } from '../stores';
import { selectWorkspace } from '../workspaceFlows';
import { FakeBackend } from './fakeBackend';
import { resetPageState } from './pageState';

export const W = '/home/u/proj';
export const OTHER = '/home/u/other';

/** For beforeEach: a page as at launch, a fake backend, and what the page logs as errors. */
export function freshPage(): { backend: FakeBackend; errors: unknown[][] } {
  resetPageState();
  engineStatus.set({ running: false, engine: '', version: '' });
  pondrelVersion.set('unknown');
  const backend = new FakeBackend().install();
  const errors: unknown[][] = [];
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
  return { backend, errors };
}

/** For afterEach: the real services, clock and console again. */
export function leavePage(): void {
  resetPageState();
  resetServices();
  vi.useRealTimers();
  vi.restoreAllMocks();
}

/** A workspace W with local launches a and b, and a opened (as after start-up). */
export async function openWorkspace(backend: FakeBackend): Promise<void> {
  backend.addLaunch(W, 'a', false, { memory: '4g' });
  backend.addLaunch(W, 'b', false, { memory: '6g' });
  backend.addLaunch(OTHER, 'x', true);
  workspaceList.set([
    { path: W, displayName: 'Proj', lastLaunch: { name: 'a', shared: false } },
    { path: OTHER, displayName: '' },
  ]);
  await selectWorkspace(W);
  await refreshLaunches();
  expect(currentLaunchName.get()).toBe('a');
  backend.calls = [];
}

/** Resolves once every promise callback queued so far, and each one those queue, has run. */
export function promisesSettled(): Promise<void> {
  return new Promise((resolve) => setImmediate(resolve));
}
