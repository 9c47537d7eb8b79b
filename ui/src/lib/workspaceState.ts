// What is open: the remembered workspaces, the current one and what it offers. Only the flows
// (workspaceFlows, launchFlows, startPage) change these stores.

import { Store } from './store';
import type { ProfileEntry, WorkspaceEntry } from './types';

export const workspaceList = new Store<WorkspaceEntry[]>([]);
export const currentWorkspace = new Store<string>('');
export const workspaceDisplayName = new Store<string>('');
export const discoveredProfiles = new Store<ProfileEntry[]>([]);
/** How many more profiles were found than the backend offers. */
export const profilesNotShown = new Store<number>(0);

/** Back to no workspace at all (tests). */
export function resetWorkspaceState(): void {
  workspaceList.set([]);
  currentWorkspace.set('');
  workspaceDisplayName.set('');
  discoveredProfiles.set([]);
  profilesNotShown.set(0);
}
