// The set-up the flows' tests share: a fresh page on recorded answers (fixturePage) and the
// workspaces to work in.

import { expect, vi } from 'vitest';
import { freshLaunchConfig } from '../launchDefaults';
import { resetServices } from '../services';
import { engineStatus } from '../status';
import { currentLaunchName, workspaceList } from '../stores';
import { selectWorkspace } from '../workspaceFlows';
import type { LaunchConfig, LaunchRef, LaunchView, WorkspaceView } from '../types';
import { FixtureBackend, type Fixtures } from './fixtureBackend';
import { resetPageState } from './pageState';

export const W = '/home/u/proj';
export const OTHER = '/home/u/other';

/** For afterEach: the real services, clock and console again. */
export function leavePage(): void {
  resetPageState();
  resetServices();
  vi.useRealTimers();
  vi.restoreAllMocks();
}

/** Resolves once every promise callback queued so far, and each one those queue, has run. */
export function promisesSettled(): Promise<void> {
  return new Promise((resolve) => setImmediate(resolve));
}

/** For beforeEach, on recorded answers: a page as at launch, the fixtures and what the page logs as errors. */
export function fixturePage(fixtures: Fixtures = {}): { backend: FixtureBackend; errors: unknown[][] } {
  resetPageState();
  engineStatus.set(null);
  const backend = new FixtureBackend(fixtures).install();
  const errors: unknown[][] = [];
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
  return { backend, errors };
}

/** The launches of W and OTHER the flows' tests open, with their files' records. */
export const FILES: Record<string, Partial<LaunchConfig>> = {
  [`${W}|a|false`]: { memory: '4g' },
  [`${W}|b|false`]: { memory: '6g' },
  [`${OTHER}|x|true`]: {},
};

/** A LaunchView as the backend answers it; the fingerprint stands for the file's text. */
export function launchView(ref: LaunchRef, changes: Partial<LaunchConfig> = {}): LaunchView {
  const config = { ...freshLaunchConfig(), ...changes };
  return {
    ref: { ...ref },
    config,
    fingerprint: `fp ${JSON.stringify(config)}`,
    path: `${ref.workspace}/.pondrel/${ref.shared ? '' : 'local/'}launches/${ref.name}.conf`,
    review: 'approved',
    findings: [],
    ignoredByGit: true,
    refused: null,
    notSaved: null,
  };
}

/** The view of a launch in FILES. */
export function fileView(ref: LaunchRef): LaunchView {
  return launchView(ref, FILES[`${ref.workspace}|${ref.name}|${ref.shared}`]);
}

/** A workspace as open_workspace answers it, opened on `ref`. */
export function workspaceView(ref: LaunchRef): WorkspaceView {
  const launches = Object.keys(FILES)
    .map((key) => key.split('|'))
    .filter(([workspace]) => workspace === ref.workspace)
    .map(([, name, shared]) => ({ name: name ?? '', shared: shared === 'true' }));
  return {
    workspace: ref.workspace,
    launches,
    profiles: { profiles: [{ name: 'base', scope: 'global' }], notShown: 0 },
    opened: { ...ref },
    launch: fileView(ref),
    problem: '',
  };
}

/**
 * The answers the launch flows get in W and OTHER: a launch opens as FILES holds it, a save
 * answers what it wrote, and a workspace opens on the launch asked for (else its first).
 */
export const flowFixtures: Fixtures = {
  open_launch: ({ ref }) => fileView(ref),
  save_launch: ({ ref, config }) => launchView(ref, config),
  open_workspace: ({ workspace, prefer }) =>
    workspaceView(
      prefer ?? (workspace === W ? { workspace, name: 'a', shared: false } : { workspace, name: 'x', shared: true }),
    ),
  save_workspaces: null,
  validate_workspace_path: true,
};

/** W opened on launch a, as start-up leaves it; no call counted. */
export async function openedOnA(backend: FixtureBackend): Promise<void> {
  workspaceList.set([
    { path: W, displayName: 'Proj', lastLaunch: { name: 'a', shared: false } },
    { path: OTHER, displayName: '' },
  ]);
  await selectWorkspace(W);
  expect(currentLaunchName.get()).toBe('a');
  backend.calls.length = 0;
}
