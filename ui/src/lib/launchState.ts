// The launch in the editor: the workspace's launches, the one selected, what the editor holds and
// what the backend's last LaunchView said beside it. Only launchFlows changes these stores.

import { freshLaunchConfig } from './launchDefaults';
import { Store } from './store';
import type { LaunchConfig, LaunchFinding, LaunchListEntry, LaunchProblem } from './types';

export const launchList = new Store<LaunchListEntry[]>([]);
export const currentLaunchName = new Store<string>('default');
export const currentLaunchShared = new Store<boolean>(false);
export const currentConfig = new Store<LaunchConfig>(freshLaunchConfig());
/** Why the last save of the selected launch failed; null while what is shown is on disk. */
export const saveFailure = new Store<LaunchProblem | null>(null);
/** Why the selected launch's file is not loaded; the editor then shows that instead of a launch. */
export const launchRefused = new Store<LaunchProblem | null>(null);
/** The selected launch's file; null while it has none (or it could not be read). */
export const launchFile = new Store<string | null>(null);
/** False while git tracks the local launch's file or would commit it; a shared one is meant to be in. */
export const launchIgnoredByGit = new Store<boolean>(true);
/** The pre-flight findings of the launch as last opened or saved. */
export const launchFindings = new Store<LaunchFinding[]>([]);

/** Back to no launch at all (tests). */
export function resetLaunchState(): void {
  launchList.set([]);
  currentLaunchName.set('default');
  currentLaunchShared.set(false);
  currentConfig.set(freshLaunchConfig());
  saveFailure.set(null);
  launchRefused.set(null);
  launchFile.set(null);
  launchIgnoredByGit.set(true);
  launchFindings.set([]);
}
