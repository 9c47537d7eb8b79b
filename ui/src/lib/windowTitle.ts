// The window's title follows the workspace and the launch: "{label}: {launch} - Pondrel".

import { setWindowTitle } from './services';
import { currentLaunchName, currentWorkspace, workspaceDisplayName } from './stores';

/** The last component of a path, splitting at "/" and at the backslash. */
export function lastPathComponent(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? '';
}

/** "{label}: {launch} - Pondrel", or null while no workspace is current. */
export function windowTitle(workspace: string, displayName: string, launch: string): string | null {
  if (!workspace) return null;
  const label = displayName || lastPathComponent(workspace) || workspace;
  return `${label}: ${launch} - Pondrel`;
}

// Titles are sent one after the other: two in flight at once could arrive in either order and
// leave the window with the older one.
let titleSent: Promise<void> = Promise.resolve();

/** Sends the title for what is current now; settles once it (and every one before) is sent. */
export function updateWindowTitle(): Promise<void> {
  const title = windowTitle(currentWorkspace.get(), workspaceDisplayName.get(), currentLaunchName.get());
  if (title === null) return titleSent;
  titleSent = titleSent.then(async () => {
    try {
      await setWindowTitle(title);
    } catch (error) {
      console.error('Failed to set the window title:', error);
    }
  });
  return titleSent;
}
