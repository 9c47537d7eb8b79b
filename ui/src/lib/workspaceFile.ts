// Writes the remembered workspaces: the list as the stores hold it, the workspace last used and
// each workspace's last launch. The flows call it; nothing else on the page sends save_workspaces.

import * as commands from './commands';
import { reportFailure, resolveNotices } from './notices';
import type { LaunchRef } from './types';
import { workspaceList } from './workspaceState';

/** Writes the list after the user changed it, which resolves what failed at the workspace bar. */
export async function saveWorkspaceList(lastUsed: string): Promise<void> {
  try {
    await commands.saveWorkspaces({ workspaces: workspaceList.get(), lastUsed });
    resolveNotices('workspace');
  } catch (error) {
    reportFailure('workspace', 'Failed to save workspaces', error);
  }
}

/**
 * The backend remembers the launch each workspace was left on as it opens one; the list in
 * memory follows, so that the next write of the list keeps it.
 */
export function noteLastLaunch(ref: LaunchRef): void {
  const entry = workspaceList.get().find((candidate) => candidate.path === ref.workspace);
  if (!entry || (entry.lastLaunch?.name === ref.name && entry.lastLaunch.shared === ref.shared)) return;
  const lastLaunch = { name: ref.name, shared: ref.shared };
  workspaceList.set(
    workspaceList
      .get()
      .map((candidate) => (candidate.path === ref.workspace ? { ...candidate, lastLaunch } : candidate)),
  );
}
