import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { shownDialog } from '../lib/dialogs';
import { renameSettled, selectLaunch } from '../lib/launchFlows';
import { resetServices } from '../lib/services';
import { engineStatus } from '../lib/status';
import { currentLaunchName, currentLaunchShared, currentWorkspace, launchList, workspaceList } from '../lib/stores';
import { FixtureBackend } from '../lib/testing/fixtureBackend';
import { launchView, promisesSettled } from '../lib/testing/flowFixture';
import { resetPageState } from '../lib/testing/pageState';
import type { LaunchListEntry, LaunchRef, WorkspaceView } from '../lib/types';
import MessageDialog from './MessageDialog.svelte';
import ActionBar from './ActionBar.svelte';
import LaunchBar from './LaunchBar.svelte';
import WorkspaceBar from './WorkspaceBar.svelte';

const W = '/home/u/proj';
let backend: FixtureBackend;
const local = (name: string): LaunchListEntry => ({ name, shared: false });

/** open_workspace's answer: the workspace lists `listed(workspace)` and opens the launch asked for, else its first. */
function listing(listed: (workspace: string) => LaunchListEntry[]) {
  return ({ workspace, prefer }: { workspace: string; prefer?: LaunchRef | null }): WorkspaceView => {
    const launches = listed(workspace);
    const first = launches[0];
    const opened = prefer ?? (first ? { workspace, ...first } : null);
    return {
      workspace,
      launches,
      profiles: { profiles: [], notShown: 0 },
      opened,
      launch: opened ? launchView(opened) : null,
      problem: '',
    };
  };
}

// Every launch opens as a fresh one; what a workspace lists is set by each test.
beforeEach(() => {
  resetPageState();
  backend = new FixtureBackend({
    open_workspace: listing(() => []),
    open_launch: ({ ref }) => launchView(ref),
    save_launch: ({ ref, config }) => launchView(ref, config),
    save_workspaces: null,
    validate_workspace_path: true,
    discover_profiles: { profiles: [], notShown: 0 },
  }).install();
});

afterEach(() => {
  for (let dialog = shownDialog.get(); dialog; dialog = shownDialog.get()) dialog.answer(null);
  cleanup();
  resetServices();
  resetPageState();
  vi.restoreAllMocks();
});

describe('LaunchBar', () => {
  beforeEach(() => {
    const listed = [local('a'), { name: 'a', shared: true }, { name: 'x:y', shared: true }];
    // What a rename, New or Clone made is listed once it is made.
    backend
      .answer(
        'open_workspace',
        listing(() => [...listed, local('dev'), local('b'), local('a-copy')]),
      )
      .answer('rename_launch', null)
      .answer('trash_launch', { undo: 'u1' });
    currentWorkspace.set(W);
    launchList.set(listed);
    currentLaunchName.set('a');
    currentLaunchShared.set(false);
  });

  it('labels entries by scope and selects by the value before the first colon', async () => {
    render(LaunchBar);
    const select = screen.getByRole('combobox', { name: 'Launch' }) as HTMLSelectElement;
    expect([...select.options].map((option) => [option.value, option.text])).toEqual([
      ['local:a', 'a (local)'],
      ['shared:a', 'a (shared)'],
      ['shared:x:y', 'x:y (shared)'],
    ]);
    expect(select.value).toBe('local:a');
    await fireEvent.change(select, { target: { value: 'shared:x:y' } });
    await vi.waitFor(() => {
      expect([currentLaunchName.get(), currentLaunchShared.get()]).toEqual(['x:y', true]);
      expect(screen.getByText('Committed to git')).toBeTruthy();
    });
  });

  it('offers a filter from ten launches on; it narrows the selector, keeps the open one, Enter opens a match', async () => {
    render(LaunchBar);
    expect(screen.queryByRole('searchbox', { name: 'Filter launches' })).toBeNull();

    const names = ['api', 'api-gpu', 'web', 'web-dev', 'docs', 'ci', 'bench', 'lint', 'db'];
    backend.answer(
      'open_workspace',
      listing(() => [local('a'), ...names.map(local)]),
    );
    launchList.set([{ name: 'a', shared: false }, ...names.map((name) => ({ name, shared: false }))]);
    const filter = await screen.findByRole('searchbox', { name: 'Filter launches' });
    const select = screen.getByRole('combobox', { name: 'Launch' }) as HTMLSelectElement;
    const listed = () => [...select.options].map((option) => option.value);

    await fireEvent.input(filter, { target: { value: 'WEB' } });
    expect(listed()).toEqual(['local:a', 'local:web', 'local:web-dev']);
    await fireEvent.keyDown(filter, { key: 'Enter' });
    await vi.waitFor(() => expect(currentLaunchName.get()).toBe('web'));

    await fireEvent.keyDown(filter, { key: 'Escape' });
    expect(listed()).toHaveLength(10);
  });

  it.each([
    { finish: 'Enter', typed: '  dev  ', renamed: 'dev' },
    { finish: 'blur', typed: 'dev', renamed: 'dev' },
    { finish: 'Escape', typed: 'dev', renamed: null },
    { finish: 'Enter', typed: '   ', renamed: null },
    { finish: 'Enter', typed: ' a ', renamed: null },
  ])('rename ended by $finish with "$typed" renames to $renamed', async ({ finish, typed, renamed }) => {
    render(LaunchBar);
    await fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
    const field = screen.getByRole('textbox', { name: 'Launch name' }) as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect([field.value, field.selectionStart, field.selectionEnd]).toEqual(['a', 1, 1]);
    await fireEvent.input(field, { target: { value: typed } });
    if (finish === 'blur') await fireEvent.blur(field);
    else await fireEvent.keyDown(field, { key: finish });
    // A blur after Enter (the field leaving the page) must not rename again.
    await fireEvent.blur(field);
    await renameSettled();
    expect(backend.callsOf('rename_launch').map((args) => args.newName)).toEqual(renamed ? [renamed] : []);
    expect(screen.queryByRole('textbox', { name: 'Launch name' })).toBeNull();
    expect(currentLaunchName.get()).toBe(renamed ?? 'a');
  });

  it('keeps the radios on the old scope when a move is refused', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    backend.fail('move_launch', 'A shared launch named "a" already exists');
    render(LaunchBar);
    const local = screen.getByRole('radio', { name: 'Local' }) as HTMLInputElement;
    const shared = screen.getByRole('radio', { name: 'Shared' }) as HTMLInputElement;
    await fireEvent.click(shared);
    // The refused move puts the radios back.
    await vi.waitFor(() => {
      expect(backend.callsOf('move_launch')).toHaveLength(1);
      expect([local.checked, shared.checked]).toEqual([true, false]);
    });
    expect(screen.getByText('Gitignored, may contain secrets')).toBeTruthy();
  });

  it('says when git would commit the local launch file', async () => {
    backend.answer('open_launch', ({ ref }) => ({ ...launchView(ref), ignoredByGit: false }));
    // The launch's view says so as it opens.
    await selectLaunch('a', false);
    render(LaunchBar);
    expect(await screen.findByText('Not ignored by git')).toBeTruthy();
    expect(screen.queryByText('Gitignored, may contain secrets')).toBeNull();
    expect(backend.callsOf('open_launch')).toEqual([
      { ref: { workspace: currentWorkspace.get(), name: 'a', shared: false } },
    ]);
  });

  // The page's own box, as App shows it; its buttons, left to right.
  async function openedDialog(): Promise<{ title: string; buttons: string[] }> {
    const dialog = await vi.waitFor(() => {
      const shown = shownDialog.get();
      if (!shown) throw new Error('no dialog');
      return shown;
    });
    render(MessageDialog, { dialog });
    const buttons = [...document.querySelectorAll('.dialog-footer button')].map((b) => b.textContent?.trim() ?? '');
    return { title: dialog.title, buttons };
  }

  it.each([
    {
      button: 'New launch',
      answer: '  b ',
      command: 'save_launch',
      args: { ref: expect.objectContaining({ name: 'b', shared: false }) },
    },
    { button: 'New launch', answer: null, command: null, args: null },
    {
      button: 'Clone',
      answer: 'a-copy',
      command: 'save_launch',
      args: { ref: expect.objectContaining({ name: 'a-copy', shared: false }) },
    },
  ])('$button answered "$answer"', async ({ button, answer, command, args }) => {
    render(LaunchBar);
    await fireEvent.click(screen.getByRole('button', { name: button }));
    const opened = await openedDialog();
    const field = screen.getByRole('textbox', { name: 'Launch name' }) as HTMLInputElement;
    expect([opened.title, field.value]).toEqual(button === 'Clone' ? ['Clone Launch', 'a-copy'] : ['New Launch', '']);
    expect(opened.buttons).toEqual(['Cancel', button === 'Clone' ? 'Clone' : 'Create']);
    if (answer === null) {
      await fireEvent.keyDown(window, { key: 'Escape' });
    } else {
      await fireEvent.input(field, { target: { value: answer } });
      await fireEvent.keyDown(field, { key: 'Enter' });
    }
    // The box closes once the launch is made, or at once for Cancel.
    await vi.waitFor(() => expect(shownDialog.get()).toBeNull());
    const sent = backend.calls.filter((call) => call.command === command).map((call) => call.args);
    expect(sent).toEqual(command ? [expect.objectContaining(args)] : []);
  });

  it.each([
    { typed: '   ', said: 'Enter a launch name.' },
    { typed: 'a', said: 'A launch named "a" already exists.' },
  ])('New keeps "$typed" in the box and says why it is refused', async ({ typed, said }) => {
    render(LaunchBar);
    await fireEvent.click(screen.getByRole('button', { name: 'New launch' }));
    await openedDialog();
    const field = screen.getByRole('textbox', { name: 'Launch name' }) as HTMLInputElement;
    await fireEvent.input(field, { target: { value: typed } });
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await vi.waitFor(() => {
      expect(shownDialog.get()).not.toBeNull();
      expect(field.value).toBe(typed);
      expect(field.getAttribute('aria-invalid')).toBe('true');
      expect(document.getElementById(field.getAttribute('aria-describedby') ?? '')?.textContent).toBe(said);
    });
    expect(backend.callsOf('save_launch')).toEqual([]);
  });

  it('deletes only after confirmation, Delete in red and Cancel focused', async () => {
    render(LaunchBar);
    const remove = screen.getByRole('button', { name: 'Delete' });
    await fireEvent.click(remove);
    const opened = await openedDialog();
    expect(opened).toEqual({ title: 'Delete launch "a"?', buttons: ['Cancel', 'Delete'] });
    expect(document.activeElement?.textContent).toBe('Cancel');
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    // The answer reaches the bar on promises only.
    await promisesSettled();
    expect(backend.callsOf('delete_launch')).toEqual([]);

    cleanup();
    render(LaunchBar);
    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await openedDialog();
    const confirm = [...document.querySelectorAll<HTMLButtonElement>('.dialog-footer button')].at(-1)!;
    expect(confirm.className).toContain('destructive');
    await fireEvent.click(confirm);
    // To the trash, with Undo: the file is not deleted for good.
    await vi.waitFor(() =>
      expect(backend.callsOf('trash_launch')).toEqual([{ ref: { workspace: W, name: 'a', shared: false } }]),
    );
    expect(backend.callsOf('delete_launch')).toEqual([]);
  });
});

describe('WorkspaceBar', () => {
  it('offers recents only with two or more workspaces, named by display name or last path part', async () => {
    currentWorkspace.set('C:\\work\\api');
    workspaceList.set([{ path: 'C:\\work\\api', displayName: '' }]);
    render(WorkspaceBar);
    expect(screen.queryByRole('button', { name: 'Recent workspaces' })).toBeNull();

    workspaceList.set([
      { path: 'C:\\work\\api', displayName: '' },
      { path: '/home/u/web', displayName: '' },
      { path: '/home/u/docs', displayName: 'Docs' },
    ]);
    await fireEvent.click(await screen.findByRole('button', { name: 'Recent workspaces' }));
    const items = [
      ...screen.getByRole('list', { name: 'Recent workspaces' }).querySelectorAll<HTMLElement>('.recent-item'),
    ];
    expect(items.map((item) => item.querySelector('.recent-name')?.textContent)).toEqual(['api', 'web', 'Docs']);
    expect(items.map((item) => item.classList.contains('active'))).toEqual([true, false, false]);

    await fireEvent.click(document.body);
    expect(screen.queryByRole('list', { name: 'Recent workspaces' })).toBeNull();
  });

  it('choosing a recent workspace closes the list and neither reorders nor saves it', async () => {
    backend.answer(
      'open_workspace',
      listing((workspace) => (workspace === '/home/u/web' ? [local('dev')] : [])),
    );
    currentWorkspace.set(W);
    workspaceList.set([
      { path: W, displayName: '' },
      { path: '/home/u/web', displayName: 'Web', lastLaunch: { name: 'dev', shared: false } },
    ]);
    render(WorkspaceBar);
    await fireEvent.click(screen.getByRole('button', { name: 'Recent workspaces' }));
    await fireEvent.click(screen.getByRole('button', { name: /^Web/ }));
    // The workspace opens with its launches listed and the first one loaded.
    await vi.waitFor(() => {
      expect(screen.queryByRole('list', { name: 'Recent workspaces' })).toBeNull();
      expect(currentWorkspace.get()).toBe('/home/u/web');
      expect(currentLaunchName.get()).toBe('dev');
      expect((screen.getByRole('textbox', { name: 'Display name' }) as HTMLInputElement).value).toBe('Web');
    });
    expect(backend.callsOf('save_workspaces')).toEqual([]);
  });

  it('removes a remembered workspace by its button or Delete; the open one has no remove', async () => {
    currentWorkspace.set(W);
    workspaceList.set([
      { path: W, displayName: '' },
      { path: '/home/u/web', displayName: 'Web' },
      { path: '/home/u/docs', displayName: 'Docs' },
    ]);
    render(WorkspaceBar);
    await fireEvent.click(screen.getByRole('button', { name: 'Recent workspaces' }));
    expect(screen.queryByRole('button', { name: /^Remove proj/ })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Remove Web from list' }));
    const saved = () =>
      backend
        .callsOf('save_workspaces')
        .at(-1)
        ?.data.workspaces.map((entry) => entry.path);
    expect(saved()).toEqual([W, '/home/u/docs']);

    const docs = screen.getByRole('button', { name: /^Docs/ });
    docs.focus();
    await fireEvent.keyDown(docs, { key: 'Delete' });
    await vi.waitFor(() => expect(saved()).toEqual([W]));
    // With the open workspace alone left there is nothing to switch to.
    expect(screen.queryByRole('button', { name: 'Recent workspaces' })).toBeNull();
    expect(currentWorkspace.get()).toBe(W);
  });
});

describe('ActionBar', () => {
  beforeEach(() => {
    // An approved launch: Run starts it at once, and the run is followed until listed.
    backend
      .answer(
        'open_workspace',
        listing(() => [local('dev')]),
      )
      .answer('prepare_run', ({ ref }) => ({
        review: { state: 'approved', files: [], reads: [], findings: [], errors: 0, ask: false },
        commandLine: '/opt/pondrel/pondrel.sh --launch dev',
        launch: launchView(ref),
      }))
      .answer('run_in_terminal', 'xterm')
      .answer('watch_runs', 's1')
      .answer('list_runs', { runs: [], more: false })
      .answer('list_agents', { engines: [], agents: [], liveRuns: 0 });
    currentWorkspace.set(W);
    launchList.set([{ name: 'dev', shared: false }]);
    currentLaunchName.set('dev');
    currentLaunchShared.set(false);
    engineStatus.set({ running: true, engine: 'podman', version: '5.4', label: 'podman 5.4' });
  });

  it('disables Run and Rebuild while a start is under way; clicks and a held shortcut start one', async () => {
    render(ActionBar);
    const run = screen.getByRole('button', { name: 'Run' });
    const rebuild = screen.getByRole('button', { name: 'Rebuild' });
    const release = backend.hold('run_in_terminal');
    await fireEvent.click(run);
    await vi.waitFor(() => expect(backend.callsOf('run_in_terminal')).toHaveLength(1));
    expect([run, rebuild].map((button) => button.getAttribute('aria-disabled'))).toEqual(['true', 'true']);

    await fireEvent.click(run);
    await fireEvent.click(rebuild);
    for (const repeat of [false, true, true]) await fireEvent.keyDown(window, { key: 'Enter', ctrlKey: true, repeat });
    release();
    await vi.waitFor(() => expect(run.getAttribute('aria-disabled')).toBe('false'));
    // The key still held once the start is done: its repeats start nothing more.
    await fireEvent.keyDown(window, { key: 'Enter', ctrlKey: true, repeat: true });
    expect(await fireEvent.keyDown(run, { key: 'Enter', repeat: true })).toBe(false);
    await promisesSettled();
    expect(backend.callsOf('run_in_terminal')).toHaveLength(1);
    expect(screen.getByRole('status').textContent).toBe('Started dev in xterm');
  });
});
