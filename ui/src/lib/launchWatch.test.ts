import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { updateConfig } from './launchFlows';
import { startLaunchWatch } from './launchWatch';
import { currentConfig, currentLaunchName, launchList } from './stores';
import type { FixtureBackend } from './testing/fixtureBackend';
import { fixturePage, flowFixtures, leavePage, openedOnA, OTHER, W, workspaceView } from './testing/flowFixture';
import type { LaunchListEntry } from './types';
import { selectWorkspace } from './workspaceFlows';

// The launch folders of each workspace as watch_launches sees them; `put` changes them and wakes
// the watches waiting on that workspace.
class Disk {
  folders = new Map<string, LaunchListEntry[]>([
    [
      W,
      [
        { name: 'a', shared: false },
        { name: 'b', shared: false },
      ],
    ],
    [OTHER, [{ name: 'x', shared: true }]],
  ]);
  #waiting: { workspace: string; wake: () => void }[] = [];

  /** The workspaces watches wait on now. */
  get waiting(): string[] {
    return this.#waiting.map((waiter) => waiter.workspace);
  }

  put(workspace: string, launches: LaunchListEntry[]): void {
    this.folders.set(workspace, launches);
    const woken = this.#waiting.filter((waiter) => waiter.workspace === workspace);
    this.#waiting = this.#waiting.filter((waiter) => waiter.workspace !== workspace);
    for (const waiter of woken) waiter.wake();
  }

  answer = async ({ workspace, listed }: { workspace: string; listed: LaunchListEntry[] }) => {
    if (JSON.stringify(listed) === JSON.stringify(this.folders.get(workspace))) {
      await new Promise<void>((wake) => this.#waiting.push({ workspace, wake }));
    }
    return this.folders.get(workspace) ?? [];
  };
}

let backend: FixtureBackend;
let disk: Disk;
let stop: () => void;

const names = (): string[] => launchList.get().map((entry) => `${entry.name}${entry.shared ? ' (shared)' : ''}`);

beforeEach(async () => {
  ({ backend } = fixturePage(flowFixtures));
  disk = new Disk();
  backend.answer('watch_launches', disk.answer);
  stop = startLaunchWatch();
  // openedOnA forgets the calls: the watch it started waits.
  await openedOnA(backend);
  await vi.waitFor(() => expect(disk.waiting).toEqual([W]));
});
afterEach(() => {
  stop();
  leavePage();
});

describe('the launch list follows the disk', () => {
  it('lists a launch a pull brought and watches on with the new list', async () => {
    disk.put(W, [...disk.folders.get(W)!, { name: 'pulled', shared: true }]);
    await vi.waitFor(() => expect(names()).toEqual(['a', 'b', 'pulled (shared)']));
    await vi.waitFor(() => expect(disk.waiting).toEqual([W]));
    expect(backend.commands()).toEqual(['watch_launches']);
    expect(backend.callsOf('watch_launches').at(-1)?.listed).toEqual(disk.folders.get(W));
    // The launch in the editor stays as it is: nothing is read again.
    expect(currentLaunchName.get()).toBe('a');
  });

  it('opens what the backend chooses once the launch in the editor is gone from the disk', async () => {
    const b = { workspace: W, name: 'b', shared: false };
    backend.answer('open_workspace', { ...workspaceView(b), launches: [{ name: 'b', shared: false }] });
    disk.put(W, [{ name: 'b', shared: false }]);
    await vi.waitFor(() => expect(currentLaunchName.get()).toBe('b'));
    expect(backend.callsOf('open_workspace')).toEqual([
      { workspace: W, prefer: { workspace: W, name: 'a', shared: false } },
    ]);
    expect(names()).toEqual(['b']);
  });

  it('keeps an edit still to be written when its launch is gone, and only lists the rest', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    updateConfig({ cpus: '4' });
    disk.put(W, [{ name: 'b', shared: false }]);
    await vi.waitFor(() => expect(names()).toEqual(['b']));
    expect(currentLaunchName.get()).toBe('a');
    expect(currentConfig.get().cpus).toBe('4');
    expect(backend.commands()).not.toContain('open_workspace');
  });

  it('drops the answer for a workspace left meanwhile and follows the one opened', async () => {
    await selectWorkspace(OTHER);
    await vi.waitFor(() => expect(disk.waiting).toEqual([W, OTHER]));
    disk.put(W, [{ name: 'elsewhere', shared: false }]);
    await vi.waitFor(() => expect(disk.waiting).toEqual([OTHER]));
    expect(names()).toEqual(['x (shared)']);
    expect(backend.callsOf('watch_launches').filter((call) => call.workspace === W)).toEqual([]);
    disk.put(OTHER, [{ name: 'new', shared: false }, ...disk.folders.get(OTHER)!]);
    await vi.waitFor(() => expect(names()).toEqual(['new', 'x (shared)']));
  });
});
