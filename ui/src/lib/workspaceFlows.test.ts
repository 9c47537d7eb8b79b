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
import type { FakeBackend } from './testing/fakeBackend';
import { freshPage, leavePage, openWorkspace, OTHER, W } from './testing/flowFixture';
import { refreshLaunches, selectLaunch } from './launchFlows';
import {
  addWorkspace,
  applyPendingDisplayName,
  forgetWorkspace,
  scheduleWorkspaceDisplayName,
  selectWorkspace,
  setWorkspaceDisplayName,
} from './workspaceFlows';

let backend: FakeBackend;
let errors: unknown[][];

beforeEach(() => ({ backend, errors } = freshPage()));
afterEach(leavePage);

describe('workspaces', () => {
  it('Browse to a remembered workspace moves it to the front with an empty display name', async () => {
    workspaceList.set([
      { path: W, displayName: 'Proj' },
      { path: OTHER, displayName: 'Other' },
    ]);
    await addWorkspace(OTHER);
    expect(workspaceList.get()).toEqual([
      { path: OTHER, displayName: '' },
      { path: W, displayName: 'Proj' },
    ]);
    expect(backend.registry).toEqual({ workspaces: workspaceList.get(), lastUsed: OTHER });
    expect(currentWorkspace.get()).toBe(OTHER);
    expect(workspaceDisplayName.get()).toBe('');
  });

  it('selecting a workspace neither reorders nor saves the list; profile errors are silent', async () => {
    workspaceList.set([
      { path: W, displayName: '' },
      { path: OTHER, displayName: 'Other' },
    ]);
    discoveredProfiles.set([{ name: 'old', scope: 'global' }]);
    backend.failures.set('discover_profiles', 'no launcher');
    await selectWorkspace(OTHER);
    expect(backend.commands()).toEqual(['discover_profiles']);
    expect(workspaceDisplayName.get()).toBe('Other');
    expect(discoveredProfiles.get()).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('stores a display name as typed, and only in memory for a workspace not in the list', async () => {
    workspaceList.set([{ path: W, displayName: '' }]);
    currentWorkspace.set(W);
    await setWorkspaceDisplayName('  Api ');
    expect(backend.registry).toEqual({ workspaces: [{ path: W, displayName: '  Api ' }], lastUsed: W });

    currentWorkspace.set(OTHER);
    await setWorkspaceDisplayName('Elsewhere');
    expect(workspaceDisplayName.get()).toBe('Elsewhere');
    expect(backend.registry).toEqual({ workspaces: [{ path: W, displayName: '  Api ' }], lastUsed: OTHER });
  });

  it('logs a failed list save and keeps the list in memory', async () => {
    backend.failures.set('save_workspaces', 'read-only');
    await addWorkspace(W);
    expect(errors).toEqual([['Failed to save workspaces:', 'read-only']]);
    expect(workspaceList.get()).toEqual([{ path: W, displayName: '' }]);
  });

  it('a typed display name waits 500 ms', async () => {
    await openWorkspace(backend);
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
    expect(backend.registry.workspaces[0]).toEqual({
      path: W,
      displayName: 'Api',
      lastLaunch: { name: 'a', shared: false },
    });
  });

  it.each([
    { action: 'choosing a recent workspace', run: () => selectWorkspace(OTHER) },
    { action: 'browsing to another workspace', run: () => addWorkspace(OTHER) },
  ])('a display name still waiting is stored for its workspace before $action', async ({ run }) => {
    await openWorkspace(backend);
    vi.useFakeTimers();
    scheduleWorkspaceDisplayName('Api');
    await run();
    await vi.advanceTimersByTimeAsync(1000);
    const names = Object.fromEntries(backend.registry.workspaces.map((entry) => [entry.path, entry.displayName]));
    expect(names).toEqual({ [W]: 'Api', [OTHER]: '' });
    expect(currentWorkspace.get()).toBe(OTHER);
    expect(workspaceDisplayName.get()).toBe('');
  });

  it('applyPendingDisplayName does nothing when no name waits', async () => {
    await openWorkspace(backend);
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
    if (failure) backend.failures.set('validate_workspace_path', failure);
    else backend.missingFolders.add(OTHER);
    await addWorkspace(OTHER);
    expect(notices.get().map((notice) => notice.text)).toEqual([says]);
    expect(backend.calls.map((call) => call.command)).toEqual(['validate_workspace_path']);
    expect(currentWorkspace.get()).toBe('');
  });
});

describe('the launch a workspace was left on', () => {
  async function open(path: string): Promise<void> {
    await selectWorkspace(path);
    await refreshLaunches();
  }

  it('is written when another launch is opened, and opened again on return', async () => {
    await openWorkspace(backend);
    await selectLaunch('b', false);
    expect(backend.registry.workspaces.find((entry) => entry.path === W)?.lastLaunch).toEqual({
      name: 'b',
      shared: false,
    });
    await open(OTHER);
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['x', true]);
    const saves = backend.callsOf('save_workspaces').length;
    await open(W);
    expect(currentLaunchName.get()).toBe('b');
    // Opening the launch a workspace remembers has nothing new to write.
    expect(backend.callsOf('save_workspaces')).toHaveLength(saves);
  });

  it.each([
    { what: 'deleted since', lastLaunch: { name: 'gone', shared: false } },
    { what: 'in the other scope', lastLaunch: { name: 'b', shared: true } },
  ])('falls back to the first launch when the remembered one is $what', async ({ lastLaunch }) => {
    await openWorkspace(backend);
    await open(OTHER);
    workspaceList.set(workspaceList.get().map((entry) => (entry.path === W ? { ...entry, lastLaunch } : entry)));
    await open(W);
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['a', false]);
  });
});

describe('removing a workspace from the list', () => {
  it('forgets another workspace and leaves the open one', async () => {
    await openWorkspace(backend);
    await forgetWorkspace(OTHER);
    expect(backend.registry).toEqual({
      workspaces: [{ path: W, displayName: 'Proj', lastLaunch: { name: 'a', shared: false } }],
      lastUsed: W,
    });
    backend.calls = [];
    await forgetWorkspace(W);
    expect(backend.calls).toEqual([]);
    expect(workspaceList.get().map((entry) => entry.path)).toEqual([W]);
  });
});
