// The workspace flows: the only place that sends the workspace commands (through workspaceFile). Everything pending
// (a rename, a typed display name, an edit) is written before another workspace becomes current.
// Which workspace start-up opens, and which launch a workspace opens, the backend decides.

import * as commands from './commands';
import { renameSettled, savePendingEdit, showWorkspace } from './launchFlows';
import { reportFailure } from './notices';
import { saveWorkspaceList } from './workspaceFile';
import { currentWorkspace, workspaceDisplayName, workspaceList } from './workspaceState';

const DISPLAY_NAME_DELAY_MS = 500;

let pendingDisplayName: { timer: ReturnType<typeof setTimeout>; workspace: string; name: string } | undefined;

/** Drops a display name still waiting (tests, and nothing else). */
export function resetWorkspaceFlows(): void {
  if (pendingDisplayName) clearTimeout(pendingDisplayName.timer);
  pendingDisplayName = undefined;
}

/** Starts (or restarts) the pause after which a typed display name is stored. */
export function scheduleWorkspaceDisplayName(name: string): void {
  if (pendingDisplayName) clearTimeout(pendingDisplayName.timer);
  const workspace = currentWorkspace.get();
  const timer = setTimeout(() => {
    pendingDisplayName = undefined;
    void storeDisplayName(workspace, name);
  }, DISPLAY_NAME_DELAY_MS);
  pendingDisplayName = { timer, workspace, name };
}

/** Stores a display name still waiting for its pause now, for the workspace it was typed for. */
export async function applyPendingDisplayName(): Promise<void> {
  const pending = pendingDisplayName;
  if (!pending) return;
  clearTimeout(pending.timer);
  pendingDisplayName = undefined;
  await storeDisplayName(pending.workspace, pending.name);
}

async function storeDisplayName(workspace: string, name: string): Promise<void> {
  // The flows apply a pending name before the workspace changes, so this is the workspace it
  // was typed for; a name that somehow outlived its workspace is dropped rather than misfiled.
  if (workspace !== currentWorkspace.get()) return;
  await setWorkspaceDisplayName(name);
}

/** Every pending rule, in the order the stores need them. */
export async function settlePending(): Promise<void> {
  await renameSettled();
  await applyPendingDisplayName();
  await savePendingEdit();
}

/** Start-up: what the backend opened (the folder named at start, else the last used one that still exists, else none). */
export async function openStartPage(): Promise<void> {
  try {
    const page = await commands.startPage();
    workspaceList.set(page.registry.workspaces);
    // A folder named on the command line that could not be opened is told in the window too,
    // where a start from the desktop's menu shows it.
    if (page.problem) reportFailure('workspace', 'Cannot open workspace', page.problem);
    if (page.registryProblem) reportFailure('workspace', 'Failed to save workspaces', page.registryProblem);
    // A folder handed over meanwhile stays open.
    if (!page.workspace || currentWorkspace.get()) return;
    showOpened(page.workspace.workspace);
    showWorkspace(page.workspace);
  } catch (error) {
    reportFailure('workspace', 'Failed to load workspaces', error);
  }
}

function showOpened(path: string): void {
  currentWorkspace.set(path);
  const entry = workspaceList.get().find((candidate) => candidate.path === path);
  workspaceDisplayName.set(entry?.displayName ?? '');
}

/** Opens a workspace on the launch the backend chooses; the list stays as it is. */
export async function selectWorkspace(path: string): Promise<void> {
  await settlePending();
  showOpened(path);
  try {
    showWorkspace(await commands.openWorkspace(path));
  } catch (error) {
    reportFailure('launch', 'Failed to load launches', error);
  }
}

/**
 * Opens a folder the user named (Browse, the command line, another start of the app) and
 * remembers it. A folder that is gone, or that may not be a workspace (`/`, the home folder or
 * one holding it), is refused with the reason and nothing is written for it.
 */
export async function addWorkspace(path: string, displayName = ''): Promise<void> {
  await settlePending();
  try {
    if (!(await commands.validateWorkspacePath(path))) {
      reportFailure('workspace', 'Cannot open workspace', `${path}: no such folder`);
      return;
    }
  } catch (error) {
    reportFailure('workspace', 'Cannot open workspace', error);
    return;
  }
  await rememberWorkspace(path, displayName);
}

/** Puts the folder first in the remembered list, stores the list and opens the folder. */
async function rememberWorkspace(path: string, displayName = ''): Promise<void> {
  const known = workspaceList.get().find((entry) => entry.path === path);
  workspaceList.set([
    { path, displayName, ...(known?.lastLaunch && { lastLaunch: known.lastLaunch }) },
    ...workspaceList.get().filter((entry) => entry.path !== path),
  ]);
  await saveWorkspaceList(path);
  await selectWorkspace(path);
}

export async function setWorkspaceDisplayName(name: string): Promise<void> {
  const workspace = currentWorkspace.get();
  workspaceDisplayName.set(name);
  workspaceList.set(
    workspaceList.get().map((entry) => (entry.path === workspace ? { ...entry, displayName: name } : entry)),
  );
  await saveWorkspaceList(workspace);
}

/**
 * Forgets a remembered workspace; its folder is untouched. The open one stays: the list is what
 * the user may switch to, and the open workspace is where edits are written.
 */
export async function forgetWorkspace(path: string): Promise<void> {
  const workspace = currentWorkspace.get();
  if (path === workspace) return;
  workspaceList.set(workspaceList.get().filter((entry) => entry.path !== path));
  await saveWorkspaceList(workspace);
}
