// The page's state: what is open and what the editor holds. Components read these stores; only
// the flows (workspaceFlows, launchFlows, startPage) change them.

import { freshLaunchConfig } from './launchDefaults';
import { Store } from './store';
import type { LaunchConfig, LaunchListEntry, ProfileEntry, WorkspaceEntry } from './types';

export const workspaceList = new Store<WorkspaceEntry[]>([]);
export const currentWorkspace = new Store<string>('');
export const workspaceDisplayName = new Store<string>('');
export const discoveredProfiles = new Store<ProfileEntry[]>([]);
/** How many more profiles were found than the backend offers. */
export const profilesNotShown = new Store<number>(0);
export const launchList = new Store<LaunchListEntry[]>([]);
export const currentLaunchName = new Store<string>('default');
export const currentLaunchShared = new Store<boolean>(false);
export const currentConfig = new Store<LaunchConfig>(freshLaunchConfig());
/** Counts the loads of the selected launch from disk, for what checks the file anew after each. */
export const launchLoaded = new Store<number>(0);
/** Why the last save of the selected launch failed; null while what is shown is on disk. */
export const saveFailure = new Store<string | null>(null);
