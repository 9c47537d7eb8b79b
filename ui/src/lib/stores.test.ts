import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { engineStatus, pondrelVersion } from './status';
import { Store } from './store';
import {
  addWorkspace,
  applyPendingDisplayName,
  cloneLaunch,
  createLaunch,
  currentConfig,
  currentLaunchName,
  currentLaunchShared,
  currentWorkspace,
  deleteLaunch,
  discoveredProfiles,
  flushSave,
  launchList,
  moveLaunch,
  refreshLaunches,
  renameLaunch,
  keepMine,
  reloadLaunch,
  renameSettled,
  rereadOnFocus,
  resetPageState,
  saveFailure,
  resetServices,
  scheduleWorkspaceDisplayName,
  selectLaunch,
  selectWorkspace,
  setWorkspaceDisplayName,
  startPage,
  updateConfig,
  windowTitle,
  workspaceDisplayName,
  workspaceList,
} from './stores';
import { resetBackend, type CommandName } from './commands';
import { defaultLaunchConfig, freshLaunchConfig } from './launchDefaults';
import { FakeBackend } from './testing/fakeBackend';
import { notices } from './notices';

const W = '/home/u/proj';
const OTHER = '/home/u/other';

let backend: FakeBackend;
let errors: unknown[][];

beforeEach(() => {
  resetPageState();
  engineStatus.set({ running: false, engine: '', version: '' });
  pondrelVersion.set('unknown');
  backend = new FakeBackend().install();
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
});

afterEach(() => {
  resetPageState();
  resetServices();
  resetBackend();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Lets flows started by store listeners run to their end. */
function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 20));
}

/** A workspace W with local launches a and b, and a opened (as after start-up). */
async function openWorkspace(): Promise<void> {
  backend.addLaunch(W, 'a', false, { memory: '4g' });
  backend.addLaunch(W, 'b', false, { memory: '6g' });
  backend.addLaunch(OTHER, 'x', true);
  workspaceList.set([
    { path: W, displayName: 'Proj' },
    { path: OTHER, displayName: '' },
  ]);
  await selectWorkspace(W);
  await refreshLaunches();
  expect(currentLaunchName.get()).toBe('a');
  backend.calls = [];
}

describe('Store', () => {
  it('notifies synchronously, in subscription order, on every set, never on subscribe', () => {
    const store = new Store(1);
    const seen: string[] = [];
    store.subscribe((value) => seen.push(`first ${value}`));
    const stop = store.subscribe((value) => seen.push(`second ${value}`));
    expect(seen).toEqual([]);
    store.set(1);
    stop();
    store.set(2);
    expect(seen).toEqual(['first 1', 'second 1', 'first 2']);
    expect(store.get()).toBe(2);
  });
});

describe('fixed data', () => {
  it('hands out default records that do not share lists with the default', () => {
    const copy = freshLaunchConfig();
    copy.ports.push({ host: '1', container: '2' });
    expect(defaultLaunchConfig.ports).toEqual([]);
    expect(freshLaunchConfig()).toEqual(defaultLaunchConfig);
    expect(Object.isFrozen(defaultLaunchConfig.ports)).toBe(true);
  });
});

describe('saving edits', () => {
  it('gives one save 500 ms after the last of three edits 200 ms apart', async () => {
    await openWorkspace();
    vi.useFakeTimers();
    updateConfig({ memory: '8g' });
    await vi.advanceTimersByTimeAsync(200);
    updateConfig({ cpus: '4' });
    await vi.advanceTimersByTimeAsync(200);
    updateConfig({ ports: [{ host: '80', container: '8080' }] });
    await vi.advanceTimersByTimeAsync(499);
    expect(backend.callsOf('save_launch')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.callsOf('save_launch')).toEqual([
      {
        workspace: W,
        name: 'a',
        shared: false,
        config: { ...freshLaunchConfig(), memory: '8g', cpus: '4', ports: [{ host: '80', container: '8080' }] },
        expectedFingerprint: backend.fingerprint({ ...freshLaunchConfig(), memory: '4g' }),
      },
    ]);
  });

  it('keeps a failed save in memory, logs it and says so until a save succeeds', async () => {
    await openWorkspace();
    backend.failures.set('save_launch', 'disk full');
    updateConfig({ memory: '8g' });
    expect(await flushSave()).toBe(false);
    expect(errors).toEqual([['Failed to save launch:', 'disk full']]);
    expect(currentConfig.get().memory).toBe('8g');
    expect(saveFailure.get()).toBe('disk full');
    // Selecting the same launch again (a refresh) must not replace the edit with the file.
    await selectLaunch('a', false);
    expect(currentConfig.get().memory).toBe('8g');
    expect(saveFailure.get()).toBe('disk full');

    backend.failures.delete('save_launch');
    expect(await flushSave()).toBe(true);
    expect(saveFailure.get()).toBeNull();
    expect(backend.launch(W, 'a', false)?.memory).toBe('8g');
  });

  it('leaving a launch whose save failed keeps the failure on view under the launch bar', async () => {
    await openWorkspace();
    backend.failures.set('save_launch', 'disk full');
    updateConfig({ memory: '8g' });
    await selectLaunch('b', false);
    expect(saveFailure.get()).toBeNull();
    expect(notices.get().map(({ place, text }) => ({ place, text }))).toEqual([
      { place: 'launch', text: 'Not saved "a": disk full' },
    ]);
  });

  it('flushSave saves at once, also with no edit pending, and cancels the timer', async () => {
    await openWorkspace();
    vi.useFakeTimers();
    await flushSave();
    updateConfig({ memory: '8g' });
    await flushSave();
    await vi.advanceTimersByTimeAsync(1000);
    expect(backend.callsOf('save_launch').map((args) => (args.config as { memory: string }).memory)).toEqual([
      '4g',
      '8g',
    ]);
  });
});

describe('a launch file changed on disk', () => {
  async function changedBehindTheApp(): Promise<void> {
    await openWorkspace();
    backend.addLaunch(W, 'a', false, { memory: '2g' }); // a hand edit
    updateConfig({ cpus: '4' });
    expect(await flushSave()).toBe(false);
    expect(saveFailure.get()).toBe('Changed on disk');
    expect(backend.launch(W, 'a', false)?.memory).toBe('2g');
  }

  it('is never overwritten unseen; Reload takes the file', async () => {
    await changedBehindTheApp();
    await reloadLaunch();
    expect(saveFailure.get()).toBeNull();
    expect(currentConfig.get()).toEqual({ ...freshLaunchConfig(), memory: '2g' });
  });

  it('Keep mine writes the edits over it, and later saves go on as usual', async () => {
    await changedBehindTheApp();
    expect(await keepMine()).toBe(true);
    expect(backend.launch(W, 'a', false)).toEqual({ ...freshLaunchConfig(), memory: '4g', cpus: '4' });
    updateConfig({ cpus: '6' });
    expect(await flushSave()).toBe(true);
    expect(backend.launch(W, 'a', false)?.cpus).toBe('6');
  });

  it.each([
    { pending: false, reloaded: true },
    { pending: true, reloaded: false },
  ])(
    'window focus with an edit pending: $pending reloads the changed file: $reloaded',
    async ({ pending, reloaded }) => {
      await openWorkspace();
      backend.addLaunch(W, 'a', false, { memory: '2g' });
      vi.useFakeTimers();
      if (pending) updateConfig({ cpus: '4' });
      await rereadOnFocus();
      expect(currentConfig.get().memory).toBe(reloaded ? '2g' : '4g');
    },
  );
});

describe('a pending edit is written to its own launch first', () => {
  const actions: { name: string; run: () => Promise<void>; command: CommandName }[] = [
    { name: 'choosing another launch', run: () => selectLaunch('b', false), command: 'read_launch' },
    { name: 'choosing another workspace', run: () => selectWorkspace(OTHER), command: 'discover_profiles' },
    { name: 'browsing to a workspace', run: () => addWorkspace(OTHER), command: 'save_workspaces' },
    { name: 'New', run: () => createLaunch('c', false), command: 'save_launch' },
    { name: 'Clone', run: () => cloneLaunch('a-copy'), command: 'save_launch' },
    { name: 'Rename', run: () => renameLaunch('renamed'), command: 'rename_launch' },
    { name: 'Delete', run: () => deleteLaunch(), command: 'delete_launch' },
    { name: 'a scope move', run: () => moveLaunch(true), command: 'move_launch' },
  ];

  it.each(actions)('$name', async ({ run, command }) => {
    await openWorkspace();
    vi.useFakeTimers();
    updateConfig({ memory: '8g' });
    await run();
    const first = backend.calls[0];
    expect(first?.command).toBe('save_launch');
    expect(first?.args).toMatchObject({ workspace: W, name: 'a', shared: false, config: { memory: '8g' } });
    expect(backend.commands().indexOf(command, 1)).toBeGreaterThan(0);
    // The timer is gone: nothing lands later on whatever is current now.
    const saves = backend.callsOf('save_launch').length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(backend.callsOf('save_launch')).toHaveLength(saves);
  });

  it.each(actions)('$name saves nothing extra when no edit is pending', async ({ run }) => {
    await openWorkspace();
    await run();
    const savesOfA = backend.callsOf('save_launch').filter((args) => args.name === 'a' && args.workspace === W);
    // Only Clone and New write anything, and never the launch they start from.
    expect(savesOfA).toEqual([]);
  });

  it('Clone copies the unsaved edit, and the original keeps it too', async () => {
    await openWorkspace();
    updateConfig({ memory: '8g' });
    await cloneLaunch('a-copy');
    expect(backend.launch(W, 'a', false)?.memory).toBe('8g');
    expect(backend.launch(W, 'a-copy', false)?.memory).toBe('8g');
    expect(currentLaunchName.get()).toBe('a-copy');
  });
});

describe('refreshLaunches', () => {
  it.each([
    { selected: ['b', false], expected: ['b', false] },
    { selected: ['b', true], expected: ['a', false] },
    { selected: ['gone', false], expected: ['a', false] },
    { selected: ['s', true], expected: ['s', true] },
  ] as const)('with $selected selected opens $expected', async ({ selected, expected }) => {
    backend.addLaunch(W, 'a', false);
    backend.addLaunch(W, 'b', false, { memory: '6g' });
    backend.addLaunch(W, 's', true, { memory: '12g' });
    currentWorkspace.set(W);
    currentLaunchName.set(selected[0]);
    currentLaunchShared.set(selected[1]);
    await refreshLaunches();
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(expected);
    expect(currentConfig.get()).toEqual(backend.launch(W, expected[0], expected[1]));
  });

  it('creates a local "default" in a workspace without launches, whatever scope was selected', async () => {
    currentWorkspace.set(W);
    currentLaunchName.set('dev');
    currentLaunchShared.set(true);
    currentConfig.set({ ...freshLaunchConfig(), memory: '8g' });
    await refreshLaunches();
    expect(backend.callsOf('save_launch')).toEqual([
      { workspace: W, name: 'default', shared: false, config: freshLaunchConfig() },
    ]);
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['default', false]);
    expect(launchList.get()).toEqual([{ name: 'default', shared: false }]);
    expect(currentConfig.get()).toEqual(freshLaunchConfig());
  });

  it('does nothing without a workspace', async () => {
    await refreshLaunches();
    expect(backend.calls).toEqual([]);
  });

  it('logs a failed listing and keeps the stores', async () => {
    currentWorkspace.set(W);
    backend.failures.set('list_launches', 'denied');
    await refreshLaunches();
    expect(errors).toEqual([['Failed to load launches:', 'denied']]);
    expect(currentLaunchName.get()).toBe('default');
  });

  it('deleting the last launch recreates a local "default"', async () => {
    backend.addLaunch(W, 'only', true);
    currentWorkspace.set(W);
    await refreshLaunches();
    await deleteLaunch();
    expect(launchList.get()).toEqual([{ name: 'default', shared: false }]);
    expect(backend.launch(W, 'only', true)).toBeUndefined();
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['default', false]);
  });
});

describe('launch flows', () => {
  it('shows the default record under the launch name when a load fails', async () => {
    await openWorkspace();
    updateConfig({ memory: '8g' });
    await flushSave();
    backend.failures.set('read_launch', 'unreadable');
    await selectLaunch('b', false);
    expect(errors).toEqual([['Failed to load launch:', 'unreadable']]);
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['b', false]);
    expect(currentConfig.get()).toEqual(freshLaunchConfig());
    expect(notices.get().map(({ place, text }) => ({ place, text }))).toEqual([
      { place: 'editor', text: 'Failed to load launch: unreadable' },
    ]);
    backend.failures.delete('read_launch');
    await selectLaunch('a', false);
    expect(notices.get()).toEqual([]);
  });

  it('an action right after a rename waits for it and meets the new name', async () => {
    await openWorkspace();
    const release = backend.hold('rename_launch');
    const renamed = renameLaunch('dev');
    const settled = renameSettled().then(() => currentLaunchName.get());
    release();
    await renamed;
    expect(await settled).toBe('dev');
    // Twice in a row renames twice, each from the name the one before gave.
    await Promise.all([renameLaunch('x'), renameLaunch('y')]);
    expect(backend.callsOf('rename_launch').map((args) => [args.oldName, args.newName])).toEqual([
      ['a', 'dev'],
      ['dev', 'x'],
      ['x', 'y'],
    ]);
  });

  it.each([
    { flow: 'New', run: () => createLaunch('b', false) },
    { flow: 'Clone', run: () => cloneLaunch('b') },
  ])('$flow with a taken name sends nothing and says so', async ({ run }) => {
    await openWorkspace();
    await expect(run()).rejects.toBe('A launch named "b" already exists.');
    expect(backend.calls).toEqual([]);
    expect(backend.launch(W, 'b', false)?.memory).toBe('6g');
  });

  it('New takes a name that only the other scope has', async () => {
    await openWorkspace();
    await createLaunch('b', true);
    expect(backend.launch(W, 'b', true)).toEqual(freshLaunchConfig());
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['b', true]);
  });

  it('renames and keeps the launch selected under its new name', async () => {
    await openWorkspace();
    await renameLaunch('dev');
    expect(backend.callsOf('rename_launch')).toEqual([{ workspace: W, oldName: 'a', newName: 'dev', shared: false }]);
    expect(currentLaunchName.get()).toBe('dev');
    expect(currentConfig.get().memory).toBe('4g');
  });

  it('moves between scopes, and a refused move changes nothing', async () => {
    await openWorkspace();
    await moveLaunch(true);
    expect(backend.callsOf('move_launch')).toEqual([{ workspace: W, name: 'a', fromShared: false, toShared: true }]);
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['a', true]);
    expect(currentConfig.get().memory).toBe('4g');

    backend.addLaunch(W, 'a', false, { memory: '1g' });
    await expect(moveLaunch(false)).rejects.toBe("Launch 'a' already exists in local launches");
    expect(currentLaunchShared.get()).toBe(true);
    expect(backend.launch(W, 'a', true)?.memory).toBe('4g');
    expect(backend.launch(W, 'a', false)?.memory).toBe('1g');
  });
});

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
    await openWorkspace();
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
    expect(backend.registry.workspaces[0]).toEqual({ path: W, displayName: 'Api' });
  });

  it.each([
    { action: 'choosing a recent workspace', run: () => selectWorkspace(OTHER) },
    { action: 'browsing to another workspace', run: () => addWorkspace(OTHER) },
  ])('a display name still waiting is stored for its workspace before $action', async ({ run }) => {
    await openWorkspace();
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
    await openWorkspace();
    await applyPendingDisplayName();
    expect(backend.calls).toEqual([]);
  });
});

describe('start-up', () => {
  it('runs in order and opens the initial workspace over the last used one', async () => {
    backend.registry = {
      workspaces: [
        { path: OTHER, displayName: 'Other' },
        { path: W, displayName: 'Proj' },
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
        { path: W, displayName: '' },
        { path: OTHER, displayName: 'Other' },
      ],
      lastUsed: W,
    });
    expect(opened).toHaveBeenCalledTimes(1);
    expect(currentLaunchName.get()).toBe('dev');
    expect(backend.titles).toEqual(['proj: dev - Pondrel']);
    session.stop();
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
    backend.registry = { workspaces: [{ path: W, displayName: 'Api' }], lastUsed: W };
    backend.addLaunch(W, 'dev', false);
    backend.addLaunch(OTHER, 'dev', false);
    const opened = vi.fn();
    const session = startPage({ workspaceOpened: opened });
    await session.ready;
    expect(backend.callsOf('list_launches')).toHaveLength(1);
    expect(backend.titles).toEqual(['Api: dev - Pondrel']);

    await selectWorkspace(OTHER);
    await settle();
    expect(backend.titles.at(-1)).toBe('other: dev - Pondrel');
    expect(backend.callsOf('list_launches')).toHaveLength(2);
    expect(opened).toHaveBeenCalledTimes(2);

    session.stop();
    backend.calls = [];
    const titles = backend.titles.length;
    await selectWorkspace(W);
    currentLaunchName.set('x');
    await settle();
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

describe('windowTitle', () => {
  it.each([
    { workspace: W, displayName: 'Api', launch: 'dev', title: 'Api: dev - Pondrel' },
    { workspace: W, displayName: '', launch: 'dev', title: 'proj: dev - Pondrel' },
    { workspace: 'C:\\Users\\u\\proj', displayName: '', launch: 'dev', title: 'proj: dev - Pondrel' },
    { workspace: '/home/u/proj/', displayName: '', launch: 'dev', title: '/home/u/proj/: dev - Pondrel' },
    { workspace: '', displayName: 'Api', launch: 'dev', title: null },
  ])('$workspace / "$displayName" gives $title', ({ workspace, displayName, launch, title }) => {
    expect(windowTitle(workspace, displayName, launch)).toBe(title);
  });
});
