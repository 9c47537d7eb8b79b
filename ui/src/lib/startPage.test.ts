import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { notices } from './notices';
import { startPage } from './startPage';
import { engineStatus, launcherMissing, pondrelVersion } from './status';
import { currentConfig, currentLaunchName, currentWorkspace, workspaceDisplayName, workspaceList } from './stores';
import type { FixtureBackend } from './testing/fixtureBackend';
import {
  fileView,
  fixturePage,
  flowFixtures,
  leavePage,
  OTHER,
  promisesSettled,
  W,
  workspaceView,
} from './testing/flowFixture';
import type { StartPage, WorkspacesFile } from './types';
import { selectWorkspace } from './workspaceFlows';

let backend: FixtureBackend;

const probes = {
  get_launcher: {
    path: '/opt/pondrel/pondrel.sh',
    version: '1.2.3',
    chosen: false,
    missing: '',
    searched: '/opt/pondrel',
    warning: '',
  },
  check_docker_status: { running: true, engine: 'docker', version: '27.0', label: 'docker 27.0' },
} as const;

/** What start_page answers: the registry as the backend left it and the workspace it opened. */
function started(registry: WorkspacesFile, opened: StartPage['workspace'], problem = ''): StartPage {
  return { registry, problem, registryProblem: '', workspace: opened };
}

const remembered: WorkspacesFile = {
  workspaces: [
    { path: W, displayName: '', lastLaunch: { name: 'b', shared: false } },
    { path: OTHER, displayName: 'Other' },
  ],
  lastUsed: W,
};

beforeEach(() => ({ backend } = fixturePage({ ...flowFixtures, ...probes })));
afterEach(leavePage);

describe('start-up', () => {
  it('takes the workspace, its launches and the launch to open from one command besides the probes', async () => {
    backend.answer('start_page', started(remembered, workspaceView({ workspace: W, name: 'b', shared: false })));
    const opened = vi.fn();
    const session = startPage({ workspaceOpened: opened });
    await session.ready;
    await session.engineChecked;
    expect(backend.commands()).toEqual(['get_launcher', 'check_docker_status', 'start_page']);
    // Start-up's probe is the full one.
    expect(backend.callsOf('check_docker_status')).toEqual([{ full: true }]);
    expect(pondrelVersion.get()).toBe('1.2.3');
    expect(launcherMissing.get()).toBe(false);
    expect(engineStatus.get()).toEqual({ running: true, engine: 'docker', version: '27.0', label: 'docker 27.0' });
    // The list as the backend ordered and wrote it, rendered as it came.
    expect(workspaceList.get()).toEqual(remembered.workspaces);
    expect(opened).toHaveBeenCalledTimes(1);
    expect(currentLaunchName.get()).toBe('b');
    expect(currentConfig.get()).toEqual(fileView({ workspace: W, name: 'b', shared: false }).config);
    expect(backend.titles).toEqual(['proj: b - Pondrel']);
    session.stop();
  });

  it('asks the probes and the start page at once and leaves loading without waiting for the probes', async () => {
    backend.answer('start_page', started(remembered, workspaceView({ workspace: W, name: 'b', shared: false })));
    const releaseVersion = backend.hold('get_launcher');
    const releaseEngine = backend.hold('check_docker_status');
    const releaseStart = backend.hold('start_page');
    let ready = false;
    const session = startPage({ workspaceOpened: () => {} });
    void session.ready.then(() => (ready = true));
    await promisesSettled();
    // Nothing here needs another's answer.
    expect(backend.commands()).toEqual(['get_launcher', 'check_docker_status', 'start_page']);
    expect(ready).toBe(false);
    releaseStart();
    await session.ready;
    // The launch opened came with the answer: nothing follows it while the probes wait.
    expect(backend.commands()).toHaveLength(3);
    expect(currentLaunchName.get()).toBe('b');
    expect(backend.titles).toEqual(['proj: b - Pondrel']);
    // The engine is unknown until it answers: not said to be stopped.
    expect(engineStatus.get()).toBeNull();
    expect(pondrelVersion.get()).toBe('unknown');
    releaseEngine();
    await session.engineChecked;
    expect(engineStatus.get()?.running).toBe(true);
    releaseVersion();
    await promisesSettled();
    expect(pondrelVersion.get()).toBe('1.2.3');
    // No second probe.
    expect(backend.commands()).toHaveLength(3);
    session.stop();
  });

  it('opens a workspace that is not in the list with no display name', async () => {
    const view = workspaceView({ workspace: W, name: 'a', shared: false });
    backend.answer('start_page', started({ workspaces: [], lastUsed: W }, view));
    const session = startPage({ workspaceOpened: () => {} });
    await session.ready;
    expect(currentWorkspace.get()).toBe(W);
    expect(workspaceDisplayName.get()).toBe('');
    session.stop();
  });

  it.each([
    { remembered: [], opens: '' },
    { remembered: [{ path: OTHER, displayName: '' }], opens: OTHER },
  ])(
    'tells in the window why a folder named at start was not opened (remembered: $remembered.length)',
    async ({ remembered: workspaces, opens }) => {
      const view = opens ? workspaceView({ workspace: OTHER, name: 'x', shared: true }) : null;
      backend.answer('start_page', started({ workspaces, lastUsed: opens }, view, '/nope: no such folder'));
      const session = startPage({ workspaceOpened: () => {} });
      await session.ready;
      expect(notices.get().map((notice) => [notice.place, notice.text])).toEqual([
        ['workspace', 'Cannot open workspace: /nope: no such folder'],
      ]);
      expect(currentWorkspace.get()).toBe(opens);
      session.stop();
    },
  );

  it('says so when the registry could not be written', async () => {
    const view = workspaceView({ workspace: W, name: 'a', shared: false });
    backend.answer('start_page', { ...started(remembered, view), registryProblem: 'read-only' });
    const session = startPage({ workspaceOpened: () => {} });
    await session.ready;
    expect(notices.get().map((notice) => notice.text)).toEqual(['Failed to save workspaces: read-only']);
    expect(currentWorkspace.get()).toBe(W);
    session.stop();
  });

  it.each([
    { situation: 'the backend opened none', failure: undefined },
    // A registry that cannot be read also skips the workspace given on the command line.
    { situation: 'the registry cannot be read', failure: 'bad json' },
  ])('ends with no workspace when $situation', async ({ failure }) => {
    if (failure) backend.fail('start_page', failure);
    else backend.answer('start_page', started({ workspaces: [], lastUsed: '' }, null));
    const opened = vi.fn();
    const session = startPage({ workspaceOpened: opened });
    await session.ready;
    expect(opened).not.toHaveBeenCalled();
    expect(currentWorkspace.get()).toBe('');
    expect(backend.commands()).toEqual(['get_launcher', 'check_docker_status', 'start_page']);
    expect(backend.titles).toEqual([]);
    expect(notices.get().map((notice) => notice.text)).toEqual(
      failure ? [`Failed to load workspaces: ${failure}`] : [],
    );
    session.stop();
  });

  it('opens once at start, then follows workspace and name changes until stopped', async () => {
    backend.answer(
      'start_page',
      started(
        { workspaces: [{ path: W, displayName: 'Api', lastLaunch: { name: 'a', shared: false } }], lastUsed: W },
        workspaceView({ workspace: W, name: 'a', shared: false }),
      ),
    );
    const opened = vi.fn();
    const session = startPage({ workspaceOpened: opened });
    await session.ready;
    expect(backend.titles).toEqual(['Api: a - Pondrel']);

    await selectWorkspace(OTHER);
    // The listeners' flows (the title sent) have run; the workspace came in one command.
    await promisesSettled();
    expect(backend.callsOf('open_workspace')).toEqual([{ workspace: OTHER }]);
    expect(opened).toHaveBeenCalledTimes(2);
    expect(backend.titles.at(-1)).toBe('other: x - Pondrel');

    session.stop();
    backend.calls.length = 0;
    const titles = backend.titles.length;
    await selectWorkspace(W);
    currentLaunchName.set('x');
    // Nothing may follow these changes; whatever would, runs on promises only.
    await promisesSettled();
    expect(backend.commands()).toEqual(['open_workspace']);
    expect(backend.titles).toHaveLength(titles);
    expect(opened).toHaveBeenCalledTimes(2);
  });

  it('says so when no launcher is found, rather than a version', async () => {
    backend.answer('get_launcher', { ...probes.get_launcher, path: '', version: '' });
    backend.answer('start_page', started(remembered, workspaceView({ workspace: W, name: 'b', shared: false })));
    const session = startPage({ workspaceOpened: () => {} });
    await session.ready;
    await promisesSettled();
    expect(launcherMissing.get()).toBe(true);
    session.stop();
  });

  it('still leaves the loading state when the probes fail', async () => {
    backend.fail('get_launcher', 'gone').fail('check_docker_status', 'gone');
    backend.answer('start_page', started({ workspaces: [], lastUsed: '' }, null));
    const session = startPage({ workspaceOpened: () => {} });
    await session.ready;
    await session.engineChecked;
    expect(pondrelVersion.get()).toBe('unknown');
    // A failed probe leaves the engine unknown; the poll asks again.
    expect(engineStatus.get()).toBeNull();
    session.stop();
  });
});
