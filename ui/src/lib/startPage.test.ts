import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshLaunchConfig } from './launchDefaults';
import { notices } from './notices';
import { startPage } from './startPage';
import { engineStatus, pondrelVersion } from './status';
import { currentLaunchName, currentWorkspace, workspaceDisplayName } from './stores';
import type { FakeBackend } from './testing/fakeBackend';
import { freshPage, leavePage, OTHER, promisesSettled, W } from './testing/flowFixture';
import { selectWorkspace } from './workspaceFlows';

let backend: FakeBackend;

beforeEach(() => ({ backend } = freshPage()));
afterEach(leavePage);

describe('start-up', () => {
  it('runs in order and opens the initial workspace over the last used one', async () => {
    backend.registry = {
      workspaces: [
        { path: OTHER, displayName: 'Other' },
        { path: W, displayName: 'Proj', lastLaunch: { name: 'dev', shared: false } },
      ],
      lastUsed: OTHER,
    };
    backend.initialWorkspace = W;
    backend.addLaunch(W, 'dev', false);
    const opened = vi.fn();
    const session = startPage({ workspaceOpened: opened });
    await session.ready;
    expect(backend.commands()).toEqual([
      'get_pondrel_version',
      'check_docker_status',
      'load_workspaces',
      'get_initial_workspace',
      'save_workspaces',
      'discover_profiles',
      'list_launches',
      'read_launch',
    ]);
    expect(pondrelVersion.get()).toBe('1.2.3');
    expect(engineStatus.get()).toEqual({ running: true, engine: 'docker', version: '27.0' });
    expect(backend.registry).toEqual({
      workspaces: [
        { path: W, displayName: '', lastLaunch: { name: 'dev', shared: false } },
        { path: OTHER, displayName: 'Other' },
      ],
      lastUsed: W,
    });
    expect(opened).toHaveBeenCalledTimes(1);
    expect(currentLaunchName.get()).toBe('dev');
    expect(backend.titles).toEqual(['proj: dev - Pondrel']);
    session.stop();
  });

  it('asks the probes and the registry at once, the rest in order, and waits for every answer', async () => {
    backend.registry = { workspaces: [], lastUsed: '' };
    backend.initialWorkspace = W;
    backend.addLaunch(W, 'dev', false);
    const releaseVersion = backend.hold('get_pondrel_version');
    const releaseEngine = backend.hold('check_docker_status');
    const releaseRegistry = backend.hold('load_workspaces');
    let ready = false;
    const session = startPage({ workspaceOpened: () => {} });
    void session.ready.then(() => (ready = true));
    await promisesSettled();
    // Nothing here needs another's answer.
    expect(backend.commands()).toEqual([
      'get_pondrel_version',
      'check_docker_status',
      'load_workspaces',
      'get_initial_workspace',
    ]);
    releaseRegistry();
    await promisesSettled();
    // The workspace's commands follow the registry, one answer after another, while the probes wait.
    expect(backend.commands().slice(4)).toEqual([
      'save_workspaces',
      'discover_profiles',
      'list_launches',
      'read_launch',
      // The launch it opened on, remembered for the workspace.
      'save_workspaces',
    ]);
    expect(ready).toBe(false);
    releaseEngine();
    await promisesSettled();
    expect(ready).toBe(false);
    releaseVersion();
    await session.ready;
    expect(pondrelVersion.get()).toBe('1.2.3');
    expect(engineStatus.get().running).toBe(true);
    expect(backend.titles).toEqual(['proj: dev - Pondrel']);
    session.stop();
  });

  it('opens a last-used path that is not in the list, with no display name', async () => {
    backend.registry = { workspaces: [], lastUsed: W };
    const session = startPage({ workspaceOpened: () => {} });
    await session.ready;
    expect(currentWorkspace.get()).toBe(W);
    expect(workspaceDisplayName.get()).toBe('');
    expect(backend.launch(W, 'default', false)).toEqual(freshLaunchConfig());
    session.stop();
  });

  it.each([
    { situation: 'the next remembered one that exists', missing: [W], opens: OTHER },
    { situation: 'none when no remembered one exists', missing: [W, OTHER], opens: '' },
  ])('skips a last-used workspace that is gone and opens $situation', async ({ missing, opens }) => {
    backend.registry = {
      workspaces: [
        { path: W, displayName: '' },
        { path: OTHER, displayName: '' },
      ],
      lastUsed: W,
    };
    for (const path of missing) backend.missingFolders.add(path);
    const session = startPage({ workspaceOpened: () => {} });
    await session.ready;
    expect(currentWorkspace.get()).toBe(opens);
    // Nothing but the check touches a folder that is gone.
    expect(backend.calls.filter((call) => call.args.workspace === W)).toEqual([]);
    expect(backend.launch(W, 'default', false)).toBeUndefined();
    session.stop();
  });

  it.each([
    { remembered: [], opens: '' },
    { remembered: [{ path: OTHER, displayName: '' }], opens: OTHER },
  ])(
    'tells in the window why a folder named at start was not opened (remembered: $remembered.length)',
    async ({ remembered, opens }) => {
      backend.registry = { workspaces: remembered, lastUsed: opens };
      backend.startProblem = '/nope: no such folder';
      const session = startPage({ workspaceOpened: () => {} });
      await session.ready;
      expect(notices.get().map((notice) => [notice.place, notice.text])).toEqual([
        ['workspace', 'Cannot open workspace: /nope: no such folder'],
      ]);
      expect(currentWorkspace.get()).toBe(opens);
      session.stop();
    },
  );

  it.each([
    { situation: 'nothing is remembered or given', initial: '', failure: undefined },
    // A registry that cannot be read also skips the workspace given on the command line.
    { situation: 'the registry cannot be read', initial: W, failure: 'bad json' },
  ])('ends with no workspace when $situation', async ({ initial, failure }) => {
    backend.initialWorkspace = initial;
    if (failure) backend.failures.set('load_workspaces', failure);
    const opened = vi.fn();
    const session = startPage({ workspaceOpened: opened });
    await session.ready;
    expect(opened).not.toHaveBeenCalled();
    expect(currentWorkspace.get()).toBe('');
    expect(backend.commands()).not.toContain('list_launches');
    expect(backend.titles).toEqual([]);
    session.stop();
  });

  it('refreshes once at start, then follows workspace and name changes until stopped', async () => {
    backend.registry = {
      workspaces: [{ path: W, displayName: 'Api', lastLaunch: { name: 'dev', shared: false } }],
      lastUsed: W,
    };
    backend.addLaunch(W, 'dev', false);
    backend.addLaunch(OTHER, 'dev', false);
    const opened = vi.fn();
    const session = startPage({ workspaceOpened: opened });
    await session.ready;
    expect(backend.callsOf('list_launches')).toHaveLength(1);
    expect(backend.titles).toEqual(['Api: dev - Pondrel']);

    await selectWorkspace(OTHER);
    // The listeners' flows (the launches listed, one opened, the titles sent) have run.
    await promisesSettled();
    expect(backend.callsOf('list_launches')).toHaveLength(2);
    expect(opened).toHaveBeenCalledTimes(2);

    session.stop();
    backend.calls = [];
    const titles = backend.titles.length;
    await selectWorkspace(W);
    currentLaunchName.set('x');
    // Nothing may follow these changes; whatever would, runs on promises only.
    await promisesSettled();
    expect(backend.commands()).toEqual(['discover_profiles']);
    expect(backend.titles).toHaveLength(titles);
  });

  it('still leaves the loading state when the probes fail', async () => {
    backend.failures.set('get_pondrel_version', 'gone');
    backend.failures.set('check_docker_status', 'gone');
    const session = startPage({ workspaceOpened: () => {} });
    await session.ready;
    expect(pondrelVersion.get()).toBe('unknown');
    expect(engineStatus.get().running).toBe(false);
    session.stop();
  });
});
