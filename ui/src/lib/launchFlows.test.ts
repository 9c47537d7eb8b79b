import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandName } from './commands';
import { freshLaunchConfig } from './launchDefaults';
import {
  cloneLaunch,
  createLaunch,
  deleteLaunch,
  flushSave,
  keepMine,
  moveLaunch,
  refreshLaunches,
  reloadLaunch,
  renameLaunch,
  renameSettled,
  rereadOnFocus,
  selectLaunch,
  updateConfig,
  updateConfigWithUndo,
} from './launchFlows';
import { notices, UNDO_MS } from './notices';
import {
  currentConfig,
  currentLaunchName,
  currentLaunchShared,
  currentWorkspace,
  launchList,
  saveFailure,
} from './stores';
import type { FakeBackend } from './testing/fakeBackend';
import { FakeDialogs } from './testing/fakeDialogs';
import { freshPage, leavePage, openWorkspace, OTHER, W } from './testing/flowFixture';
import { addWorkspace, selectWorkspace } from './workspaceFlows';

let backend: FakeBackend;
let errors: unknown[][];

beforeEach(() => ({ backend, errors } = freshPage()));
afterEach(leavePage);

describe('saving edits', () => {
  it('gives one save 500 ms after the last of three edits 200 ms apart', async () => {
    await openWorkspace(backend);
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
        ref: { workspace: W, name: 'a', shared: false },
        config: { ...freshLaunchConfig(), memory: '8g', cpus: '4', ports: [{ host: '80', container: '8080' }] },
        expectedFingerprint: backend.fingerprint({ ...freshLaunchConfig(), memory: '4g' }),
      },
    ]);
  });

  it('keeps a failed save in memory, logs it and says so until a save succeeds', async () => {
    await openWorkspace(backend);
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
    await openWorkspace(backend);
    backend.failures.set('save_launch', 'disk full');
    updateConfig({ memory: '8g' });
    await selectLaunch('b', false);
    expect(saveFailure.get()).toBeNull();
    expect(notices.get().map(({ place, text }) => ({ place, text }))).toEqual([
      { place: 'launch', text: 'Not saved "a": disk full' },
    ]);
  });

  it('flushSave saves at once, also with no edit pending, and cancels the timer', async () => {
    await openWorkspace(backend);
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
    await openWorkspace(backend);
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
      await openWorkspace(backend);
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
    { name: 'Delete', run: () => deleteLaunch(), command: 'trash_launch' },
    { name: 'a scope move', run: () => moveLaunch(true), command: 'move_launch' },
  ];

  it.each(actions)('$name', async ({ run, command }) => {
    await openWorkspace(backend);
    vi.useFakeTimers();
    updateConfig({ memory: '8g' });
    await run();
    const first = backend.calls[0];
    expect(first?.command).toBe('save_launch');
    expect(first?.args).toMatchObject({ ref: { workspace: W, name: 'a', shared: false }, config: { memory: '8g' } });
    expect(backend.commands().indexOf(command, 1)).toBeGreaterThan(0);
    // The timer is gone: nothing lands later on whatever is current now.
    const saves = backend.callsOf('save_launch').length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(backend.callsOf('save_launch')).toHaveLength(saves);
  });

  it.each(actions)('$name saves nothing extra when no edit is pending', async ({ run }) => {
    await openWorkspace(backend);
    await run();
    const savesOfA = backend.callsOf('save_launch').filter((args) => args.ref.name === 'a' && args.ref.workspace === W);
    // Only Clone and New write anything, and never the launch they start from.
    expect(savesOfA).toEqual([]);
  });

  it('Clone copies the unsaved edit, and the original keeps it too', async () => {
    await openWorkspace(backend);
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
      { ref: { workspace: W, name: 'default', shared: false }, config: freshLaunchConfig() },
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
    await openWorkspace(backend);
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
    await openWorkspace(backend);
    const release = backend.hold('rename_launch');
    const renamed = renameLaunch('dev');
    const settled = renameSettled().then(() => currentLaunchName.get());
    release();
    await renamed;
    expect(await settled).toBe('dev');
    // Twice in a row renames twice, each from the name the one before gave.
    await Promise.all([renameLaunch('x'), renameLaunch('y')]);
    expect(backend.callsOf('rename_launch').map((args) => [args.ref.name, args.newName])).toEqual([
      ['a', 'dev'],
      ['dev', 'x'],
      ['x', 'y'],
    ]);
  });

  it.each([
    { flow: 'New', run: () => createLaunch('b', false) },
    { flow: 'Clone', run: () => cloneLaunch('b') },
  ])('$flow with a taken name sends nothing and says so', async ({ run }) => {
    await openWorkspace(backend);
    await expect(run()).rejects.toBe('A launch named "b" already exists.');
    expect(backend.calls).toEqual([]);
    expect(backend.launch(W, 'b', false)?.memory).toBe('6g');
  });

  it('New takes a name that only the other scope has', async () => {
    await openWorkspace(backend);
    await createLaunch('b', true);
    expect(backend.launch(W, 'b', true)).toEqual(freshLaunchConfig());
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['b', true]);
  });

  it('renames and keeps the launch selected under its new name', async () => {
    await openWorkspace(backend);
    await renameLaunch('dev');
    expect(backend.callsOf('rename_launch')).toEqual([
      { ref: { workspace: W, name: 'a', shared: false }, newName: 'dev' },
    ]);
    expect(currentLaunchName.get()).toBe('dev');
    expect(currentConfig.get().memory).toBe('4g');
  });

  it('moves between scopes, and a refused move changes nothing', async () => {
    await openWorkspace(backend);
    await moveLaunch(true);
    expect(backend.callsOf('move_launch')).toEqual([
      { ref: { workspace: W, name: 'a', shared: false }, toShared: true },
    ]);
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['a', true]);
    expect(currentConfig.get().memory).toBe('4g');

    backend.addLaunch(W, 'a', false, { memory: '1g' });
    await expect(moveLaunch(false)).rejects.toBe("Launch 'a' already exists in local launches");
    expect(currentLaunchShared.get()).toBe(true);
    expect(backend.launch(W, 'a', true)?.memory).toBe('4g');
    expect(backend.launch(W, 'a', false)?.memory).toBe('1g');
  });
});

describe('undo', () => {
  /** Chooses Undo on the one notice offering it. */
  async function undo(): Promise<void> {
    const offered = notices.get().filter((notice) => notice.undo);
    expect(offered).toHaveLength(1);
    await offered[0]?.undo?.();
  }

  it('Delete trashes the file and Undo brings it back selected', async () => {
    await openWorkspace(backend);
    await deleteLaunch();
    expect(backend.commands()).toContain('trash_launch');
    expect(backend.callsOf('delete_launch')).toEqual([]);
    expect(backend.launch(W, 'a', false)).toBeUndefined();
    expect(currentLaunchName.get()).toBe('b');
    expect(notices.get().map((notice) => notice.text)).toEqual(['Deleted "a"']);

    await undo();
    expect(backend.callsOf('restore_launch')).toEqual([{ undo: 'undo-1' }]);
    expect(backend.launch(W, 'a', false)?.memory).toBe('4g');
    expect([currentLaunchName.get(), currentConfig.get().memory]).toEqual(['a', '4g']);
    expect(notices.get()).toEqual([]);
  });

  it('Undo is offered for ten seconds only', async () => {
    await openWorkspace(backend);
    vi.useFakeTimers();
    await deleteLaunch();
    await vi.advanceTimersByTimeAsync(UNDO_MS - 1);
    expect(notices.get()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(notices.get()).toEqual([]);
  });

  it('a refused restore is told where Undo was, and the new file stays', async () => {
    await openWorkspace(backend);
    await deleteLaunch();
    backend.addLaunch(W, 'a', false, { memory: '9g' });
    await undo();
    expect(notices.get().map((notice) => notice.text)).toEqual([
      'Could not undo: A launch file has appeared meanwhile; the deleted one stays in the trash',
    ]);
    expect(backend.launch(W, 'a', false)?.memory).toBe('9g');
  });

  it.each([
    { answer: false, deleted: false },
    { answer: true, deleted: true },
  ])('without a trash, deletes for good only when told to ($answer)', async ({ answer, deleted }) => {
    const dialogs = new FakeDialogs();
    dialogs.confirms = answer;
    backend.install({ dialogs });
    backend.hasTrash = false;
    await openWorkspace(backend);
    await deleteLaunch();
    expect(dialogs.questions).toEqual([
      'There is no trash for this folder: Trashing on system internal mounts is not supported. The launch file cannot be brought back once deleted.',
    ]);
    expect(backend.callsOf('delete_launch')).toHaveLength(deleted ? 1 : 0);
    expect(backend.launch(W, 'a', false) === undefined).toBe(deleted);
    expect(notices.get().filter((notice) => notice.undo)).toEqual([]);
  });

  it.each([
    { answer: false, moved: false },
    { answer: true, moved: true },
  ])('Shared with hidden values asks first, naming them (move: $answer)', async ({ answer, moved }) => {
    const dialogs = new FakeDialogs();
    dialogs.confirms = answer;
    backend.install({ dialogs });
    await openWorkspace(backend);
    // An edit not saved yet counts too.
    updateConfig({
      env: [
        { key: 'TOKEN', value: 't', hidden: true },
        { key: 'PLAIN', value: 'p', hidden: false },
        { key: 'API_KEY', value: 'k', hidden: true },
      ],
    });
    await moveLaunch(true);
    expect(dialogs.questions).toEqual([
      'Shared launches are committed to git, and the launch file holds its hidden values as typed: TOKEN, API_KEY.',
    ]);
    expect(backend.callsOf('move_launch')).toHaveLength(moved ? 1 : 0);
    expect(currentLaunchShared.get()).toBe(moved);
  });

  it('asks nothing for a launch without hidden values, or on the way back to Local', async () => {
    const dialogs = new FakeDialogs();
    backend.install({ dialogs });
    await openWorkspace(backend);
    await moveLaunch(true);
    updateConfig({ env: [{ key: 'TOKEN', value: 't', hidden: true }] });
    await moveLaunch(false);
    expect(dialogs.questions).toEqual([]);
    expect(currentLaunchShared.get()).toBe(false);
  });

  it('Undo of a scope move moves the launch back', async () => {
    await openWorkspace(backend);
    await moveLaunch(true);
    expect(notices.get().map((notice) => notice.text)).toEqual(['Moved "a" to shared launches']);
    await undo();
    expect(backend.callsOf('move_launch').at(-1)).toEqual({
      ref: { workspace: W, name: 'a', shared: true },
      toShared: false,
    });
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['a', false]);
    expect(backend.launch(W, 'a', true)).toBeUndefined();
  });

  it('Undo of an edit puts back what the changed settings held and saves at once', async () => {
    await openWorkspace(backend);
    updateConfig({ env: [{ key: 'A', value: '1', hidden: false }] });
    await flushSave();
    updateConfigWithUndo({ env: [{ key: 'TOKEN', value: 't', hidden: true }] }, 'Imported .env');
    updateConfig({ cpus: '2' });
    await flushSave();
    await undo();
    expect(backend.launch(W, 'a', false)).toMatchObject({ env: [{ key: 'A', value: '1', hidden: false }], cpus: '2' });

    // Another launch in the editor by then: nothing is put back there.
    updateConfigWithUndo({ memory: '1g' }, 'Imported .env');
    await flushSave();
    await selectLaunch('b', false);
    expect(notices.get()).toEqual([]);
  });
});
