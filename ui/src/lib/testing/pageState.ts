// Puts the page's state back between tests: each concern's stores and the flows' timers.

import { resetLaunchFlows } from '../launchFlows';
import { selectedReviewState } from '../launchReview';
import { resetLaunchState } from '../launchState';
import { resetNotices } from '../notices';
import { resetRunState } from '../runState';
import { launcherMissing, pondrelVersion } from '../status';
import { preferencesOpen } from '../preferences';
import { resetWorkspaceFlows } from '../workspaceFlows';
import { resetWorkspaceState } from '../workspaceState';

export function resetPageState(): void {
  resetLaunchFlows();
  resetWorkspaceFlows();
  resetWorkspaceState();
  resetLaunchState();
  resetNotices();
  selectedReviewState.set(null);
  pondrelVersion.set('unknown');
  launcherMissing.set(false);
  preferencesOpen.set(false);
  resetRunState();
}
