import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { notices } from './notices';
import {
  currentLaunchName,
  currentLaunchShared,
  currentWorkspace,
  discoveredProfiles,
  workspaceDisplayName,
  workspaceList,
} from './stores';
import type { FixtureBackend } from './testing/fixtureBackend';
import { fixturePage, flowFixtures, leavePage, openedOnA, OTHER, W, workspaceView } from './testing/flowFixture';
import { selectLaunch } from './launchFlows';
import type { WorkspacesFile } from './types';
import {
  addWorkspace,
  applyPendingDisplayName,
  forgetWorkspace,
  scheduleWorkspaceDisplayName,
  selectWorkspace,
  setWorkspaceDisplayName,
} from './workspaceFlows';

let backend: FixtureBackend;
let errors: unknown[][];

/** The registry as the page last wrote it. */
function written(): WorkspacesFile | undefined {
  return backend.callsOf('save_workspaces').at(-1)?.data;
}

beforeEach(() => ({ backend, errors } = fixturePage(flowFixtures)));
afterEach(leavePage);

describe('workspaces', () => {
  it('Browse to a remembered workspace moves it to the front with an empty display name', async () => {
    workspaceList.set([
      { path: W, displayName: 'Proj' },
      { path: OTHER, displayName: 'Other' },
    ]);
    await addWorkspace(OTHER);
    expect(written()).toEqual({
      workspaces: [
        { path: OTHER, displayName: '' },
        { path: W, displayName: 'Proj' },
      ],
      lastUsed: OTHER,
    });
    // With the launch the backend opened there noted.
    expect(workspaceList.get()).toEqual([
      { path: OTHER, displayName: '', lastLaunch: { name: 'x', shared: true } },
      { path: W, displayName: 'Proj' },
    ]);
    expect(currentWorkspace.get()).toBe(OTHER);
    expect(workspaceDisplayName.get()).toBe('');
  });

  it('selecting a workspace neither reorders nor saves the list; profiles not found are silent', async () => {
    workspaceList.set([
      { path: W, displayName: '' },
      { path: OTHER, displayName: 'Other' },
    ]);
    discoveredProfiles.set([{ name: 'old', scope: 'global' }]);
    const view = workspaceView({ workspace: OTHER, name: 'x', shared: true });
    backend.answer('open_workspace', { ...view, profiles: { profiles: [], notShown: 0 } });
    await selectWorkspace(OTHER);
    expect(backend.commands()).toEqual(['open_workspace']);
    expect(workspaceDisplayName.get()).toBe('Other');
    expect(discoveredProfiles.get()).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('stores a display name as typed, and only in memory for a workspace not in the list', async () => {
    workspaceList.set([{ path: W, displayName: '' }]);
    currentWorkspace.set(W);
    await setWorkspaceDisplayName('  Api ');
    expect(written()).toEqual({ workspaces: [{ path: W, displayName: '  Api ' }], lastUsed: W });

    currentWorkspace.set(OTHER);
    await setWorkspaceDisplayName('Elsewhere');
    expect(workspaceDisplayName.get()).toBe('Elsewhere');
    expect(written()).toEqual({ workspaces: [{ path: W, displayName: '  Api ' }], lastUsed: OTHER });
  });

  it('logs a failed list save and keeps the list in memory', async () => {
    backend.fail('save_workspaces', 'read-only');
    await addWorkspace(W);
    expect(errors).toEqual([['Failed to save workspaces:', 'read-only']]);
    expect(workspaceList.get()).toEqual([{ path: W, displayName: '', lastLaunch: { name: 'a', shared: false } }]);
  });

  it('a typed display name waits 500 ms', async () => {
    await openedOnA(backend);
    vi.useFakeTimers();
    scheduleWorkspaceDisplayName('A');
    await vi.advanceTimersByTimeAsync(300);
    scheduleWorkspaceDisplayName('Api');
    await vi.advanceTimersByTimeAsync(499);
    expect(backend.calls).toEqual([]);
    expect(workspaceDisplayName.get()).toBe('Proj');
    await vi.advanceTimersByTimeAsync(1);
    expect(workspaceDisplayName.get()).toBe('Api');
    expect(backend.callsOf('save_workspaces')).toHaveLength(1);
    expect(written()?.workspaces[0]).toEqual({
      path: W,
      displayName: 'Api',
      lastLaunch: { name: 'a', shared: false },
    });
  });

  it.each([
    { action: 'choosing a recent workspace', run: () => selectWorkspace(OTHER) },
    { action: 'browsing to another workspace', run: () => addWorkspace(OTHER) },
  ])('a display name still waiting is stored for its workspace before $action', async ({ run }) => {
    await openedOnA(backend);
    vi.useFakeTimers();
    scheduleWorkspaceDisplayName('Api');
    await run();
    await vi.advanceTimersByTimeAsync(1000);
    const names = Object.fromEntries(written()?.workspaces.map((entry) => [entry.path, entry.displayName]) ?? []);
    expect(names).toEqual({ [W]: 'Api', [OTHER]: '' });
    expect(currentWorkspace.get()).toBe(OTHER);
    expect(workspaceDisplayName.get()).toBe('');
  });

  it('applyPendingDisplayName does nothing when no name waits', async () => {
    await openedOnA(backend);
    await applyPendingDisplayName();
    expect(backend.calls).toEqual([]);
  });

  it.each([
    { what: 'a folder that is gone', failure: undefined, says: `Cannot open workspace: ${OTHER}: no such folder` },
    {
      what: 'the home folder',
      failure: 'Your home folder (/home/u) as a workspace would let the agent',
      says: 'Cannot open workspace: Your home folder (/home/u) as a workspace would let the agent',
    },
  ])('refuses to open $what, saying why, and remembers nothing', async ({ failure, says }) => {
    if (failure) backend.fail('validate_workspace_path', failure);
    else backend.answer('validate_workspace_path', false);
    await addWorkspace(OTHER);
    expect(notices.get().map((notice) => notice.text)).toEqual([says]);
    expect(backend.commands()).toEqual(['validate_workspace_path']);
    expect(currentWorkspace.get()).toBe('');
  });
});

describe('the launch a workspace was left on', () => {
  it('is remembered by the backend as it opens a launch, and kept by the next write of the list', async () => {
    await openedOnA(backend);
    await selectLaunch('b', false);
    expect(backend.commands()).toEqual(['open_launch']);
    expect(workspaceList.get().find((entry) => entry.path === W)?.lastLaunch).toEqual({ name: 'b', shared: false });
    await setWorkspaceDisplayName('Proj');
    expect(written()?.workspaces.find((entry) => entry.path === W)?.lastLaunch).toEqual({ name: 'b', shared: false });
  });

  it('is what the backend opens on return: the page shows the launch it chose', async () => {
    await openedOnA(backend);
    await selectWorkspace(OTHER);
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['x', true]);
    backend.answer('open_workspace', workspaceView({ workspace: W, name: 'b', shared: false }));
    await selectWorkspace(W);
    // Opening a workspace names no launch: which one opens is the backend's rule.
    expect(backend.callsOf('open_workspace')).toEqual([{ workspace: OTHER }, { workspace: W }]);
    expect(currentLaunchName.get()).toBe('b');
    expect(backend.callsOf('save_workspaces')).toEqual([]);
  });
});

describe('removing a workspace from the list', () => {
  it('forgets another workspace and leaves the open one', async () => {
    await openedOnA(backend);
    await forgetWorkspace(OTHER);
    expect(written()).toEqual({
      workspaces: [{ path: W, displayName: 'Proj', lastLaunch: { name: 'a', shared: false } }],
      lastUsed: W,
    });
    backend.calls.length = 0;
    await forgetWorkspace(W);
    expect(backend.calls).toEqual([]);
    expect(workspaceList.get().map((entry) => entry.path)).toEqual([W]);
  });
});
