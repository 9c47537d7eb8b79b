// Preferences: the launcher, the terminal and the container engine, stored by the backend in
// $XDG_CONFIG_HOME/pondrel/preferences.json. Every change is stored at once, GNOME style; the
// backend checks it and answers what the dialog shows next.

import * as commands from './commands';
import { errorText } from './errorText';
import { currentWorkspace } from './workspaceState';
import { dialogs, pickFile } from './services';
import { launcherMissing, pondrelVersion } from './status';
import { Store } from './store';
import type { LauncherInfo, Preferences, PreferencesView } from './types';

/** Whether the Preferences dialog is open (Ctrl+, or the primary menu, or the status bar). */
export const preferencesOpen = new Store<boolean>(false);

/** The status bar follows the launcher the backend finds now. */
export function showLauncher(info: LauncherInfo): void {
  pondrelVersion.set(info.version || 'unknown');
  launcherMissing.set(info.path === '');
}

/** Asks the backend again which launcher Run would start; the status bar shows it. */
async function refreshLauncher(): Promise<void> {
  showLauncher(await commands.getLauncher());
}

/** Stores the preferences whole; the view the dialog shows next, or the backend's refusal. */
export async function storePreferences(preferences: Preferences): Promise<PreferencesView> {
  const view = await commands.setPreferences(preferences);
  showLauncher(view.launcher);
  return view;
}

/** The file picker for a launcher script, opened where the current one lies; null when cancelled. */
export function pickLauncher(current = ''): Promise<string | null> {
  const folder = current.slice(0, current.lastIndexOf('/'));
  return pickFile('Launcher scripts', ['sh', 'ps1'], folder ? { folder } : {});
}

/** Thrown when the user cancelled the launcher warning: nothing runs and nothing more is said. */
export const LAUNCHER_DECLINED = Symbol('launcher declined');

/**
 * A launcher chosen where Run asked for one: remembered, then, when it lies inside a workspace,
 * the warning offers to choose another or to cancel (LAUNCHER_DECLINED); nothing runs from it.
 * True when the run may go on with the launcher chosen, false when the picker was cancelled.
 */
export async function chooseLauncherForRun(pick: () => Promise<string | null>): Promise<boolean> {
  for (;;) {
    const chosen = await pick();
    if (chosen === null) return false;
    const choice = await commands.setPondrelScriptPath(chosen, currentWorkspace.get());
    await refreshLauncher().catch(() => undefined);
    if (!choice.warning) return true;
    const again = await dialogs.confirm(
      'Launcher inside a workspace',
      `${choice.warning}\n\nNothing was started, and this launcher was not remembered.`,
      'Choose another launcher',
    );
    if (!again) throw LAUNCHER_DECLINED;
  }
}

/** Opens the terminal as chosen on a script that says it works; what to tell the user. */
export async function testTerminal(terminal: string, terminalCommand: string): Promise<string> {
  try {
    const name = await commands.testTerminal(terminal, terminalCommand);
    return `${name} opened a window and ran the test.`;
  } catch (error) {
    return errorText(error);
  }
}
