// The launch list follows the disk. While a workspace is open, one watch waits on its launch
// folders; the backend answers when a launch file was added, removed or renamed there (a pull, a
// copy by hand, the agent), and the list becomes what is there. Nothing asks on a timer, and a
// failed watch waits for the next list, or the focus, before it tries again.

import * as commands from './commands';
import { followDiskLaunches } from './launchFlows';
import { launchList } from './launchState';
import type { LaunchListEntry } from './types';
import { currentWorkspace } from './workspaceState';

export function sameLaunches(a: LaunchListEntry[], b: LaunchListEntry[]): boolean {
  return a.length === b.length && a.every((entry, i) => entry.name === b[i]?.name && entry.shared === b[i]?.shared);
}

/** Follows the open workspace's launch folders until the returned function is called. */
export function startLaunchWatch(): () => void {
  let stopped = false;
  // The workspace followed now, and which loop follows it: an older loop's answer is dropped.
  let following = '';
  let generation = 0;

  async function follow(workspace: string, mine: number): Promise<void> {
    try {
      while (!stopped && mine === generation && currentWorkspace.get() === workspace) {
        const disk = await commands.watchLaunches(workspace, launchList.get());
        if (stopped || mine !== generation) return;
        if (currentWorkspace.get() !== workspace) break;
        if (sameLaunches(disk, launchList.get())) continue;
        await followDiskLaunches(disk);
        // Not taken (the workspace failed to open): the focus tries again, not this loop at once.
        if (mine === generation && !sameLaunches(disk, launchList.get())) break;
      }
    } catch (error) {
      console.error('Failed to follow the launch folders:', error);
    }
    if (mine === generation) following = '';
  }

  const start = (): void => {
    const workspace = currentWorkspace.get();
    if (workspace === following) return;
    following = workspace;
    generation++;
    if (workspace) void follow(workspace, generation);
  };
  // A workspace's list comes after the workspace itself: the watch starts with it.
  const stopList = launchList.subscribe(start);
  window.addEventListener('focus', start);
  return () => {
    stopped = true;
    stopList();
    window.removeEventListener('focus', start);
  };
}
