import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandName } from './commands';
import { CHANGED_ON_DISK, NO_TRASH } from './commands.gen';
import { freshLaunchConfig } from './launchDefaults';
import {
  cloneLaunch,
  createLaunch,
  createLaunchFrom,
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
import { selectedReviewState } from './launchReview';
import { launchFindings, launchIgnoredByGit, launchRefused } from './launchState';
import { notices, UNDO_MS } from './notices';
import {
  currentConfig,
  currentLaunchName,
  currentLaunchShared,
  currentWorkspace,
  launchList,
  saveFailure,
} from './stores';
import { FakeDialogs } from './testing/fakeDialogs';
import type { FixtureBackend } from './testing/fixtureBackend';
import {
  fileView,
  fixturePage,
  flowFixtures,
  launchView,
  leavePage,
  openedOnA,
  OTHER,
  promisesSettled,
  W,
  workspaceView,
} from './testing/flowFixture';
import type { LaunchConfig, LaunchProblem, LaunchRef } from './types';
import { addWorkspace, selectWorkspace } from './workspaceFlows';

let backend: FixtureBackend;
let errors: unknown[][];

const A: LaunchRef = { workspace: W, name: 'a', shared: false };
const B: LaunchRef = { workspace: W, name: 'b', shared: false };

/** The records written for a launch, in order. */
function savedConfigs(ref: LaunchRef): LaunchConfig[] {
  return backend
    .callsOf('save_launch')
    .filter((args) => JSON.stringify(args.ref) === JSON.stringify(ref))
    .map((args) => args.config);
}

/** The launch a's file as changed behind the app's back. */
const aChanged = launchView(A, { memory: '2g' });

beforeEach(() => ({ backend, errors } = fixturePage(flowFixtures)));
afterEach(leavePage);

describe('saving edits', () => {
  it('gives one save 500 ms after the last of three edits 200 ms apart', async () => {
    await openedOnA(backend);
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
        ref: A,
        config: { ...freshLaunchConfig(), memory: '8g', cpus: '4', ports: [{ host: '80', container: '8080' }] },
        expectedFingerprint: fileView(A).fingerprint,
      },
    ]);
    // The save's answer is all it takes: nothing is read after it.
    expect(backend.commands()).toEqual(['save_launch']);
  });

  it('takes the file, findings and review from the save answer', async () => {
    await openedOnA(backend);
    const finding = { field: 'memory', index: null, level: 'warning', message: 'Much' } as const;
    backend.answer('save_launch', ({ ref, config }) => ({
      ...launchView(ref, config),
      findings: [finding],
      review: 'changed',
      ignoredByGit: false,
    }));
    updateConfig({ memory: '64g' });
    expect(await flushSave()).toBe(true);
    expect(launchFindings.get()).toEqual([finding]);
    expect(launchIgnoredByGit.get()).toBe(false);
    expect(selectedReviewState.get()).toBe('changed');
    // The next save is checked against the fingerprint the answer gave.
    updateConfig({ memory: '32g' });
    await flushSave();
    expect(backend.callsOf('save_launch').at(-1)?.expectedFingerprint).toBe(
      launchView(A, { memory: '64g' }).fingerprint,
    );
  });

  it('sends a save only once the one before has answered, checked against what it wrote', async () => {
    await openedOnA(backend);
    const release = backend.hold('save_launch');
    updateConfig({ memory: '8g' });
    const first = flushSave();
    updateConfig({ memory: '9g' });
    const second = flushSave();
    await promisesSettled();
    expect(backend.callsOf('save_launch')).toHaveLength(1);
    release();
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(backend.callsOf('save_launch').map((args) => args.expectedFingerprint)).toEqual([
      fileView(A).fingerprint,
      launchView(A, { memory: '8g' }).fingerprint,
    ]);
  });

  it('keeps a failed save in memory, logs it and says so until a save succeeds', async () => {
    await openedOnA(backend);
    backend.fail('save_launch', 'disk full');
    updateConfig({ memory: '8g' });
    expect(await flushSave()).toBe(false);
    expect(errors).toEqual([['Failed to save launch:', 'disk full']]);
    expect(currentConfig.get().memory).toBe('8g');
    expect(saveFailure.get()?.text).toBe('disk full');
    // Selecting the same launch again (a refresh) must not replace the edit with the file.
    await selectLaunch('a', false);
    expect(currentConfig.get().memory).toBe('8g');
    expect(saveFailure.get()?.text).toBe('disk full');

    backend.answer('save_launch', flowFixtures.save_launch!);
    expect(await flushSave()).toBe(true);
    expect(saveFailure.get()).toBeNull();
    expect(savedConfigs(A).at(-1)?.memory).toBe('8g');
  });

  it('leaving a launch whose save failed keeps the failure on view under the launch bar', async () => {
    await openedOnA(backend);
    backend.fail('save_launch', 'disk full');
    updateConfig({ memory: '8g' });
    await selectLaunch('b', false);
    expect(saveFailure.get()).toBeNull();
    expect(notices.get().map(({ place, text }) => ({ place, text }))).toEqual([
      { place: 'launch', text: 'Not saved "a": disk full' },
    ]);
  });

  it('flushSave saves at once, also with no edit pending, and cancels the timer', async () => {
    await openedOnA(backend);
    vi.useFakeTimers();
    await flushSave();
    updateConfig({ memory: '8g' });
    await flushSave();
    await vi.advanceTimersByTimeAsync(1000);
    expect(savedConfigs(A).map((config) => config.memory)).toEqual(['4g', '8g']);
  });
});

describe('a launch file changed on disk', () => {
  // Whether the file changed since it was seen is the backend's to tell (the fingerprint sent).
  async function changedBehindTheApp(): Promise<void> {
    await openedOnA(backend);
    backend.fail('save_launch', CHANGED_ON_DISK);
    backend.answer('open_launch', aChanged);
    updateConfig({ cpus: '4' });
    expect(await flushSave()).toBe(false);
    expect(saveFailure.get()?.text).toBe('Changed on disk');
    expect(backend.callsOf('save_launch')[0]?.expectedFingerprint).toBe(fileView(A).fingerprint);
  }

  it('is never overwritten unseen; Reload takes the file', async () => {
    await changedBehindTheApp();
    await reloadLaunch();
    expect(saveFailure.get()).toBeNull();
    expect(currentConfig.get()).toEqual({ ...freshLaunchConfig(), memory: '2g' });
  });

  it('Keep mine writes the edits over it, and later saves go on as usual', async () => {
    await changedBehindTheApp();
    backend.answer('save_launch', flowFixtures.save_launch!);
    expect(await keepMine()).toBe(true);
    const mine = { ...freshLaunchConfig(), memory: '4g', cpus: '4' };
    expect(backend.callsOf('save_launch').at(-1)).toEqual({
      ref: A,
      config: mine,
      expectedFingerprint: aChanged.fingerprint,
    });
    updateConfig({ cpus: '6' });
    expect(await flushSave()).toBe(true);
    expect(backend.callsOf('save_launch').at(-1)).toMatchObject({
      config: { cpus: '6' },
      expectedFingerprint: launchView(A, mine).fingerprint,
    });
  });

  it.each([
    { pending: false, reloaded: true },
    { pending: true, reloaded: false },
  ])(
    'window focus with an edit pending: $pending reloads the changed file: $reloaded',
    async ({ pending, reloaded }) => {
      await openedOnA(backend);
      backend.answer('open_workspace', { ...workspaceView(A), launch: aChanged });
      vi.useFakeTimers();
      if (pending) updateConfig({ cpus: '4' });
      await rereadOnFocus();
      expect(currentConfig.get().memory).toBe(reloaded ? '2g' : '4g');
      // One command reads the list and the launch again.
      expect(backend.commands()).toEqual(pending ? [] : ['open_workspace']);
    },
  );
});

describe('a pending edit is written to its own launch first', () => {
  const actions: { name: string; run: () => Promise<void>; command: CommandName }[] = [
    { name: 'choosing another launch', run: () => selectLaunch('b', false), command: 'open_launch' },
    { name: 'choosing another workspace', run: () => selectWorkspace(OTHER), command: 'open_workspace' },
    { name: 'browsing to a workspace', run: () => addWorkspace(OTHER), command: 'save_workspaces' },
    { name: 'New', run: () => createLaunch('c', false), command: 'save_launch' },
    { name: 'Clone', run: () => cloneLaunch('a-copy'), command: 'save_launch' },
    { name: 'Rename', run: () => renameLaunch('renamed'), command: 'rename_launch' },
    { name: 'Delete', run: () => deleteLaunch(), command: 'trash_launch' },
    { name: 'a scope move', run: () => moveLaunch(true), command: 'move_launch' },
  ];

  beforeEach(() => {
    backend.answer('rename_launch', null).answer('trash_launch', { undo: 'undo-1' }).answer('move_launch', null);
  });

  it.each(actions)('$name', async ({ run, command }) => {
    await openedOnA(backend);
    vi.useFakeTimers();
    updateConfig({ memory: '8g' });
    await run();
    const first = backend.calls[0];
    expect(first?.command).toBe('save_launch');
    expect(first?.args).toMatchObject({ ref: A, config: { memory: '8g' } });
    expect(backend.commands().indexOf(command, 1)).toBeGreaterThan(0);
    // The timer is gone: nothing lands later on whatever is current now.
    const saves = backend.callsOf('save_launch').length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(backend.callsOf('save_launch')).toHaveLength(saves);
  });

  it.each(actions)('$name saves nothing extra when no edit is pending', async ({ run }) => {
    await openedOnA(backend);
    await run();
    // Only Clone and New write anything, and never the launch they start from.
    expect(savedConfigs(A)).toEqual([]);
  });

  it('Clone copies the unsaved edit, and the original keeps it too', async () => {
    await openedOnA(backend);
    updateConfig({ memory: '8g' });
    await cloneLaunch('a-copy');
    expect(savedConfigs(A).map((config) => config.memory)).toEqual(['8g']);
    expect(savedConfigs({ ...A, name: 'a-copy' }).map((config) => config.memory)).toEqual(['8g']);
    expect(currentLaunchName.get()).toBe('a-copy');
    // Made and opened in two commands: the write, and the workspace on the copy.
    expect(backend.commands()).toEqual(['save_launch', 'save_launch', 'open_workspace']);
  });
});

describe('refreshLaunches', () => {
  it.each([
    { selected: B, opened: B },
    { selected: { ...B, shared: true }, opened: A },
    { selected: { ...B, name: 'gone' }, opened: A },
    { selected: { workspace: W, name: 's', shared: true }, opened: { workspace: W, name: 's', shared: true } },
  ])(
    'with $selected.name selected asks to stay on it and shows what the backend opened',
    async ({ selected, opened }) => {
      backend.answer('open_workspace', workspaceView(opened));
      currentWorkspace.set(W);
      currentLaunchName.set(selected.name);
      currentLaunchShared.set(selected.shared);
      await refreshLaunches();
      expect(backend.callsOf('open_workspace')).toEqual([{ workspace: W, prefer: selected }]);
      expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual([opened.name, opened.shared]);
      expect(currentConfig.get()).toEqual(fileView(opened).config);
    },
  );

  it('shows the local "default" the backend made in a workspace without launches, whatever was selected', async () => {
    const made = { workspace: W, name: 'default', shared: false };
    backend.answer('open_workspace', { ...workspaceView(made), launches: [{ name: 'default', shared: false }] });
    currentWorkspace.set(W);
    currentLaunchName.set('dev');
    currentLaunchShared.set(true);
    currentConfig.set({ ...freshLaunchConfig(), memory: '8g' });
    await refreshLaunches();
    expect(backend.callsOf('save_launch')).toEqual([]);
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['default', false]);
    expect(launchList.get()).toEqual([{ name: 'default', shared: false }]);
    expect(currentConfig.get()).toEqual(freshLaunchConfig());
  });

  it('does nothing without a workspace', async () => {
    await refreshLaunches();
    expect(backend.calls).toEqual([]);
  });

  it.each([
    {
      how: 'says why',
      fixture: (b: FixtureBackend) =>
        b.answer('open_workspace', { ...workspaceView(A), opened: null, launch: null, problem: 'denied' }),
    },
    { how: 'fails', fixture: (b: FixtureBackend) => b.fail('open_workspace', 'denied') },
  ])('logs a listing that failed ($how) and keeps the stores', async ({ fixture }) => {
    fixture(backend);
    currentWorkspace.set(W);
    await refreshLaunches();
    expect(errors).toEqual([['Failed to load launches:', 'denied']]);
    expect(currentLaunchName.get()).toBe('default');
  });

  it('deleting the last launch shows the "default" the backend made', async () => {
    const only = { workspace: W, name: 'only', shared: true };
    backend.answer('open_workspace', workspaceView(only)).answer('trash_launch', { undo: 'undo-1' });
    currentWorkspace.set(W);
    await refreshLaunches();
    const made = { workspace: W, name: 'default', shared: false };
    backend.answer('open_workspace', { ...workspaceView(made), launches: [{ name: 'default', shared: false }] });
    await deleteLaunch();
    expect(backend.callsOf('trash_launch')).toEqual([{ ref: only }]);
    expect(launchList.get()).toEqual([{ name: 'default', shared: false }]);
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['default', false]);
  });
});

describe('failures the backend describes', () => {
  const problem = (text: string, help: Partial<LaunchProblem> = {}): LaunchProblem => ({
    text,
    path: `${W}/.pondrel/local/launches/a.conf`,
    line: null,
    openInEditor: false,
    chooseFolder: false,
    reload: false,
    ...help,
  });

  it('a save the backend could not write keeps the edit and says why, with what helps', async () => {
    await openedOnA(backend);
    const readOnly = problem('The folder … is read-only: the launch cannot be saved.', {
      openInEditor: true,
      chooseFolder: true,
    });
    backend.answer('save_launch', { ...fileView(A), notSaved: readOnly });
    updateConfig({ memory: '8g' });
    expect(await flushSave()).toBe(false);
    expect(saveFailure.get()).toEqual(readOnly);
    expect(currentConfig.get().memory).toBe('8g');
    expect(errors).toEqual([['Failed to save launch:', readOnly.text]]);
  });

  it('a refused file shows nothing of another launch and is never written over', async () => {
    await openedOnA(backend);
    const notUtf8 = problem('a.conf is not UTF-8 text (line 3)', { line: 3, openInEditor: true, reload: true });
    backend.answer('open_launch', { ...launchView(B), fingerprint: '', refused: notUtf8 });
    await selectLaunch('b', false);
    expect(launchRefused.get()).toEqual(notUtf8);
    expect(currentConfig.get()).toEqual(freshLaunchConfig());
    updateConfig({ memory: '8g' });
    expect(await flushSave()).toBe(false);
    expect(backend.callsOf('save_launch')).toEqual([]);
    // Nor is it cloned: the defaults on view are not its settings.
    await expect(cloneLaunch('b-copy')).rejects.toThrow(`Nothing to clone: ${notUtf8.text}`);
    expect(backend.callsOf('save_launch')).toEqual([]);

    // Mended outside: Reload takes it.
    backend.answer('open_launch', fileView(B));
    await reloadLaunch();
    expect(launchRefused.get()).toBeNull();
    expect(currentConfig.get().memory).toBe('6g');
  });
});

describe('launch flows', () => {
  it('opens another launch with one command', async () => {
    await openedOnA(backend);
    await selectLaunch('b', false);
    expect(backend.calls).toEqual([{ command: 'open_launch', args: { ref: B } }]);
    expect(currentConfig.get().memory).toBe('6g');
  });

  it('shows the default record under the launch name when a load fails', async () => {
    await openedOnA(backend);
    updateConfig({ memory: '8g' });
    await flushSave();
    backend.fail('open_launch', 'unreadable');
    await selectLaunch('b', false);
    expect(errors).toEqual([['Failed to load launch:', 'unreadable']]);
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['b', false]);
    expect(currentConfig.get()).toEqual(freshLaunchConfig());
    expect(notices.get().map(({ place, text }) => ({ place, text }))).toEqual([
      { place: 'editor', text: 'Failed to load launch: unreadable' },
    ]);
    backend.answer('open_launch', flowFixtures.open_launch!);
    await selectLaunch('a', false);
    expect(notices.get()).toEqual([]);
  });

  it('an action right after a rename waits for it and meets the new name', async () => {
    await openedOnA(backend);
    backend.answer('rename_launch', null);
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
    await openedOnA(backend);
    await expect(run()).rejects.toBe('A launch named "b" already exists.');
    expect(backend.calls).toEqual([]);
  });

  it('New takes a name that only the other scope has', async () => {
    await openedOnA(backend);
    await createLaunch('b', true);
    expect(backend.callsOf('save_launch')).toEqual([{ ref: { ...B, shared: true }, config: freshLaunchConfig() }]);
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['b', true]);
  });

  it('renames and keeps the launch selected under its new name', async () => {
    await openedOnA(backend);
    backend.answer('rename_launch', null);
    backend.answer('open_workspace', ({ prefer }) => ({
      ...workspaceView(prefer!),
      launch: launchView(prefer!, { memory: '4g' }),
    }));
    await renameLaunch('dev');
    expect(backend.callsOf('rename_launch')).toEqual([{ ref: A, newName: 'dev' }]);
    expect(backend.callsOf('open_workspace')).toEqual([{ workspace: W, prefer: { ...A, name: 'dev' } }]);
    expect(currentLaunchName.get()).toBe('dev');
    expect(currentConfig.get().memory).toBe('4g');
  });

  it('moves between scopes, and a refused move changes nothing', async () => {
    await openedOnA(backend);
    backend.answer('move_launch', null);
    backend.answer('open_workspace', ({ prefer }) => ({
      ...workspaceView(prefer!),
      launch: launchView(prefer!, { memory: '4g' }),
    }));
    await moveLaunch(true);
    expect(backend.callsOf('move_launch')).toEqual([
      { ref: { workspace: W, name: 'a', shared: false }, toShared: true },
    ]);
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['a', true]);
    expect(currentConfig.get().memory).toBe('4g');

    backend.fail('move_launch', "Launch 'a' already exists in local launches");
    await expect(moveLaunch(false)).rejects.toBe("Launch 'a' already exists in local launches");
    expect(currentLaunchShared.get()).toBe(true);
    expect(backend.callsOf('open_workspace')).toHaveLength(1);
  });
});

describe('undo', () => {
  /** Chooses Undo on the one notice offering it. */
  async function undo(): Promise<void> {
    const offered = notices.get().filter((notice) => notice.undo);
    expect(offered).toHaveLength(1);
    await offered[0]?.undo?.();
  }

  /** a is trashed: the workspace then opens on b, and on a again once it is back. */
  function trashingA(): void {
    let trashed = false;
    backend
      .answer('trash_launch', () => {
        trashed = true;
        return { undo: 'undo-1' };
      })
      .answer('restore_launch', () => {
        trashed = false;
        return null;
      })
      .answer('open_workspace', ({ prefer }) => workspaceView(trashed || !prefer ? B : prefer));
  }

  it('Delete trashes the file and Undo brings it back selected', async () => {
    await openedOnA(backend);
    trashingA();
    await deleteLaunch();
    expect(backend.callsOf('trash_launch')).toEqual([{ ref: A }]);
    expect(backend.callsOf('delete_launch')).toEqual([]);
    expect(currentLaunchName.get()).toBe('b');
    expect(notices.get().map((notice) => notice.text)).toEqual(['Deleted "a"']);

    await undo();
    expect(backend.callsOf('restore_launch')).toEqual([{ undo: 'undo-1' }]);
    expect(backend.callsOf('open_workspace').at(-1)).toEqual({ workspace: W, prefer: A });
    expect([currentLaunchName.get(), currentConfig.get().memory]).toEqual(['a', '4g']);
    expect(notices.get()).toEqual([]);
  });

  it('Undo is offered for ten seconds only', async () => {
    await openedOnA(backend);
    trashingA();
    vi.useFakeTimers();
    await deleteLaunch();
    await vi.advanceTimersByTimeAsync(UNDO_MS - 1);
    expect(notices.get()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(notices.get()).toEqual([]);
  });

  it('a refused restore is told where Undo was', async () => {
    await openedOnA(backend);
    trashingA();
    await deleteLaunch();
    backend.fail('restore_launch', 'A launch file has appeared meanwhile; the deleted one stays in the trash');
    await undo();
    expect(notices.get().map((notice) => notice.text)).toEqual([
      'Could not undo: A launch file has appeared meanwhile; the deleted one stays in the trash',
    ]);
    expect(currentLaunchName.get()).toBe('b');
  });

  it.each([
    { answer: false, deleted: false },
    { answer: true, deleted: true },
  ])('without a trash, deletes for good only when told to ($answer)', async ({ answer, deleted }) => {
    const dialogs = new FakeDialogs();
    dialogs.confirms = answer;
    backend.install({ dialogs });
    await openedOnA(backend);
    backend
      .fail('trash_launch', `${NO_TRASH}: Trashing on system internal mounts is not supported`)
      .answer('delete_launch', null);
    await deleteLaunch();
    expect(dialogs.questions).toEqual([
      'There is no trash for this folder: Trashing on system internal mounts is not supported. The launch file cannot be brought back once deleted.',
    ]);
    expect(backend.callsOf('delete_launch')).toEqual(deleted ? [{ ref: A }] : []);
    expect(notices.get().filter((notice) => notice.undo)).toEqual([]);
  });

  it.each([
    { answer: false, moved: false },
    { answer: true, moved: true },
  ])('Shared with hidden values asks first, naming them (move: $answer)', async ({ answer, moved }) => {
    const dialogs = new FakeDialogs();
    dialogs.confirms = answer;
    backend.install({ dialogs });
    backend.answer('move_launch', null);
    await openedOnA(backend);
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
    backend.answer('move_launch', null);
    await openedOnA(backend);
    await moveLaunch(true);
    updateConfig({ env: [{ key: 'TOKEN', value: 't', hidden: true }] });
    await moveLaunch(false);
    expect(dialogs.questions).toEqual([]);
    expect(currentLaunchShared.get()).toBe(false);
  });

  it('Undo of a scope move moves the launch back', async () => {
    await openedOnA(backend);
    backend.answer('move_launch', null);
    await moveLaunch(true);
    expect(notices.get().map((notice) => notice.text)).toEqual(['Moved "a" to shared launches']);
    await undo();
    expect(backend.callsOf('move_launch').at(-1)).toEqual({
      ref: { workspace: W, name: 'a', shared: true },
      toShared: false,
    });
    expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['a', false]);
    expect(backend.callsOf('open_workspace').at(-1)).toEqual({ workspace: W, prefer: A });
  });

  it('Undo of an edit puts back what the changed settings held and saves at once', async () => {
    await openedOnA(backend);
    updateConfig({ env: [{ key: 'A', value: '1', hidden: false }] });
    await flushSave();
    updateConfigWithUndo({ env: [{ key: 'TOKEN', value: 't', hidden: true }] }, 'Imported .env', 'environment');
    updateConfig({ cpus: '2' });
    await flushSave();
    await undo();
    expect(savedConfigs(A).at(-1)).toMatchObject({ env: [{ key: 'A', value: '1', hidden: false }], cpus: '2' });

    // Another launch in the editor by then: nothing is put back there.
    updateConfigWithUndo({ memory: '1g' }, 'Imported .env', 'environment');
    await flushSave();
    await selectLaunch('b', false);
    expect(notices.get()).toEqual([]);
  });
});

describe('New from…', () => {
  it('starts an agent with auto-approve off from the default record', async () => {
    await openedOnA(backend);
    currentConfig.set({ ...currentConfig.get(), yolo: true });
    await createLaunchFrom('cx', false, { agent: 'codex' });
    expect(savedConfigs({ workspace: W, name: 'cx', shared: false })).toEqual([
      { ...freshLaunchConfig(), agent: 'codex', yolo: false },
    ]);
    expect(currentLaunchName.get()).toBe('cx');
  });

  it('copies a launch as its file holds it, after the pending edit is written', async () => {
    await openedOnA(backend);
    backend.answer('read_launch', ({ ref }) => ({
      config: launchView(ref, { memory: '9g' }).config,
      fingerprint: 'f',
    }));
    vi.useFakeTimers();
    updateConfig({ cpus: '4' });
    await createLaunchFrom('a-too', true, { copyOf: A });
    expect(backend.commands()).toEqual(['save_launch', 'read_launch', 'save_launch', 'open_workspace']);
    expect(savedConfigs({ workspace: W, name: 'a-too', shared: true })).toEqual([
      launchView(A, { memory: '9g' }).config,
    ]);
  });

  it('refuses a taken name before anything is sent', async () => {
    await openedOnA(backend);
    await expect(createLaunchFrom('b', false, { agent: 'bash' })).rejects.toBe('A launch named "b" already exists.');
    expect(backend.commands()).toEqual([]);
  });

  it('writes no shared copy of a local launch holding hidden values', async () => {
    await openedOnA(backend);
    const env = [{ key: 'TOKEN', value: 't0k', hidden: true }];
    backend.answer('read_launch', ({ ref }) => ({ config: launchView(ref, { env }).config, fingerprint: 'f' }));
    await expect(createLaunchFrom('a-shared', true, { copyOf: A })).rejects.toThrow(/holds hidden values \(TOKEN\)/);
    await createLaunchFrom('a-local', false, { copyOf: A });
    expect(backend.callsOf('save_launch').map((args) => args.ref.name)).toEqual(['a-local']);
  });
});
