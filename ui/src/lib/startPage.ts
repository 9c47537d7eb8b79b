// Start-up: the probes and the start page (the workspace the backend opens, its launches and the
// launch it opens) at once, then the subscriptions that keep the window title following what the
// user opens. The editor waits for the start page only: the probes answer into the status bar.

import * as commands from './commands';
import { currentLaunchName } from './launchState';
import { showLauncher } from './preferences';
import { engineStatus } from './status';
import { updateWindowTitle } from './windowTitle';
import { openStartPage } from './workspaceFlows';
import { currentWorkspace, workspaceDisplayName } from './workspaceState';

interface StartHooks {
  /** A workspace became current: the page leaves the welcome screen for good. */
  workspaceOpened(): void;
}

interface PageSession {
  /** Settles when start-up is over and the page may leave its loading screen. */
  ready: Promise<void>;
  /** Settles when the engine probe of start-up has answered or failed. */
  engineChecked: Promise<void>;
  /** Removes the page's subscriptions; safe to call before `ready` settles. */
  stop(): void;
}

export function startPage(hooks: StartHooks): PageSession {
  let stopped = false;
  const unsubscribers: (() => void)[] = [];

  // The probes need no answer of each other's nor of the workspace's: all are asked at once, in
  // the usual order. A hung engine costs the status bar its answer, never the editor.
  void commands
    .getLauncher()
    .then(showLauncher, (error: unknown) => console.error('Failed to find the launcher:', error));
  const engineChecked = commands.checkDockerStatus(true).then(
    (status) => engineStatus.set(status),
    (error: unknown) => console.error('Failed to check the container engine:', error),
  );
  const ready = (async () => {
    await openStartPage();
    if (currentWorkspace.get()) hooks.workspaceOpened();
    if (stopped) return;
    unsubscribers.push(
      currentWorkspace.subscribe((path) => {
        if (!path) return;
        hooks.workspaceOpened();
        void updateWindowTitle();
      }),
      workspaceDisplayName.subscribe(() => void updateWindowTitle()),
      currentLaunchName.subscribe(() => void updateWindowTitle()),
    );
    // Start-up's own changes notified no one, so the title is brought up to date once here.
    await updateWindowTitle();
  })();

  return {
    ready,
    engineChecked,
    stop() {
      stopped = true;
      for (const unsubscribe of unsubscribers.splice(0)) unsubscribe();
    },
  };
}
