// Writes the remembered workspaces: the list as the stores hold it, the workspace last used and
// each workspace's last launch. The flows call it; nothing else sends save_workspaces.

import * as commands from './commands';
import { reportFailure, resolveNotices } from './notices';
import { workspaceList } from './stores';

async function writeList(lastUsed: string): Promise<boolean> {
  try {
    await commands.saveWorkspaces({ workspaces: workspaceList.get(), lastUsed });
    return true;
  } catch (error) {
    reportFailure('workspace', 'Failed to save workspaces', error);
    return false;
  }
}

/** Writes the list after the user changed it, which resolves what failed at the workspace bar. */
export async function saveWorkspaceList(lastUsed: string): Promise<void> {
  if (await writeList(lastUsed)) resolveNotices('workspace');
}

/** The launch the workspace opens with next time; written only when it changed. */
export async function rememberLastLaunch(workspace: string, name: string, shared: boolean): Promise<void> {
  const entry = workspaceList.get().find((candidate) => candidate.path === workspace);
  if (!entry || (entry.lastLaunch?.name === name && entry.lastLaunch.shared === shared)) return;
  workspaceList.set(
    workspaceList
      .get()
      .map((candidate) => (candidate.path === workspace ? { ...candidate, lastLaunch: { name, shared } } : candidate)),
  );
  // Written on the side, so it leaves the workspace bar's notices as they are.
  await writeList(workspace);
}

/** The launch the workspace was left on, if it remembers one. */
export function lastLaunchOf(workspace: string): { name: string; shared: boolean } | undefined {
  return workspaceList.get().find((candidate) => candidate.path === workspace)?.lastLaunch;
}
