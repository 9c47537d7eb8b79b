// "Use this launch text" in the Runs dialog: the backend answers the past run's text as its
// launch would hold it again and what that changes in the file now; the dialog shows that, and
// only the user's word makes it the launch, through the editor's own save (the check against a
// file changed meanwhile, Undo on view).

import * as commands from './commands';
import { flushSave, selectLaunch, updateConfigWithUndo } from './launchFlows';
import { currentLaunchName, currentLaunchShared } from './launchState';
import type { LaunchFromRun } from './types';
import { currentWorkspace } from './workspaceState';

/** What the run's text would change in its launch now; nothing is written. */
export function previewRunText(runId: string): Promise<LaunchFromRun> {
  return commands.launchFromRun(currentWorkspace.get(), runId);
}

/**
 * The previewed text becomes the launch in the editor and is written at once; false when its
 * launch could not be made the one in the editor. A refused save is the editor's to show.
 */
export async function useRunText(from: LaunchFromRun, when: string): Promise<boolean> {
  if (from.ref.workspace !== currentWorkspace.get()) return false;
  await selectLaunch(from.ref.name, from.ref.shared);
  if (currentLaunchName.get() !== from.ref.name || currentLaunchShared.get() !== from.ref.shared) return false;
  updateConfigWithUndo(from.config, `Used the launch text of the run of ${when}`, 'launch');
  await flushSave();
  return true;
}
