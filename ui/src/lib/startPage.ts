// Start-up: the probes, the workspace to open, its launches, then the subscriptions that keep
// the launch list and the window title following what the user opens.

import * as commands from './commands';
import { refreshLaunches } from './launchFlows';
import { engineStatus, pondrelVersion } from './status';
import { currentLaunchName, currentWorkspace, workspaceDisplayName } from './stores';
import { updateWindowTitle } from './windowTitle';
import { openFirstWorkspace } from './workspaceFlows';

interface StartHooks {
  /** A workspace became current: the page leaves the welcome screen for good. */
  workspaceOpened(): void;
}

interface PageSession {
  /** Settles when start-up is over and the page may leave its loading screen. */
  ready: Promise<void>;
  /** Removes the page's subscriptions; safe to call before `ready` settles. */
  stop(): void;
}

export function startPage(hooks: StartHooks): PageSession {
  let stopped = false;
  const unsubscribers: (() => void)[] = [];

  const ready = (async () => {
    // The probes need no answer of each other's nor of the workspace's: all are asked at once,
    // in the usual order, and the page leaves its loading screen once every one has answered.
    const probes = Promise.all([
      commands.getPondrelVersion().then(
        (version) => pondrelVersion.set(version),
        (error: unknown) => console.error('Failed to read the launcher version:', error),
      ),
      commands.checkDockerStatus().then(
        (status) => engineStatus.set(status),
        (error: unknown) => console.error('Failed to check the container engine:', error),
      ),
    ]);
    await openFirstWorkspace();
    if (currentWorkspace.get()) {
      hooks.workspaceOpened();
      await refreshLaunches();
    }
    await probes;
    if (stopped) return;
    unsubscribers.push(
      currentWorkspace.subscribe((path) => {
        if (!path) return;
        hooks.workspaceOpened();
        void refreshLaunches().then(updateWindowTitle);
      }),
      workspaceDisplayName.subscribe(() => void updateWindowTitle()),
      currentLaunchName.subscribe(() => void updateWindowTitle()),
    );
    // Start-up's own changes notified no one, so the title is brought up to date once here.
    await updateWindowTitle();
  })();

  return {
    ready,
    stop() {
      stopped = true;
      for (const unsubscribe of unsubscribers.splice(0)) unsubscribe();
    },
  };
}
