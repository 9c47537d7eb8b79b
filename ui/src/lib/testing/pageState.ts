// Puts the page's state back between tests: every store and every timer of the flows.

import { freshLaunchConfig } from '../launchDefaults';
import { resetLaunchFlows } from '../launchFlows';
import { resetRunState } from '../runState';
import { notices } from '../notices';
import { pondrelVersion } from '../status';
import {
  currentConfig,
  currentLaunchName,
  currentLaunchShared,
  currentWorkspace,
  discoveredProfiles,
  launchList,
  profilesNotShown,
  saveFailure,
  workspaceDisplayName,
  workspaceList,
} from '../stores';
import { resetWorkspaceFlows } from '../workspaceFlows';

export function resetPageState(): void {
  resetLaunchFlows();
  resetWorkspaceFlows();
  workspaceList.set([]);
  currentWorkspace.set('');
  workspaceDisplayName.set('');
  discoveredProfiles.set([]);
  profilesNotShown.set(0);
  launchList.set([]);
  currentLaunchName.set('default');
  currentLaunchShared.set(false);
  currentConfig.set(freshLaunchConfig());
  saveFailure.set(null);
  notices.set([]);
  pondrelVersion.set('unknown');
  resetRunState();
}
