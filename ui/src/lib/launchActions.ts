// What the action bar and its dialogs do with the selected launch: run it, show its command
// line, clear the launcher's caches. Each asks for the launcher script's path first, because
// the launcher may have been installed or moved since the last action.

import { pickFile } from './bridge';
import * as commands from './commands';
import type { LaunchTarget } from './commands';
import { errorText } from './errorText';
import { askApproval, selectedReviewState } from './launchReview';
import { runAnywayQuestion } from './preflight';
import {
  currentConfig,
  currentLaunchName,
  currentLaunchShared,
  currentWorkspace,
  flushSave,
  renameSettled,
} from './stores';
import type { EngineStatus, LaunchReview } from './types';

export interface ActionServices {
  alert(message: string): void;
  confirm(message: string): boolean;
  /** False when the launch file could not be written. */
  flushSave(): Promise<boolean>;
  /** Shows what a changed or never-seen launch will run; true when the user approves. */
  askApproval(name: string, review: LaunchReview): Promise<boolean>;
  /** The file picker for a launcher script; null when cancelled. */
  pickLauncher(): Promise<string | null>;
}

const pageServices: ActionServices = {
  alert: (message) => window.alert(message),
  confirm: (message) => window.confirm(message),
  flushSave,
  pickLauncher: () => pickFile('Launcher scripts', ['sh', 'ps1']),
  askApproval,
};

export const LAUNCHER_NOT_FOUND = 'Could not find pondrel launcher script';

/**
 * The launcher script's path. When none is found, offers to choose one with the file picker;
 * the backend remembers the choice. Fails as the search did when the user declines.
 */
async function launcherPath(services: ActionServices): Promise<string> {
  try {
    return await commands.getPondrelScriptPath();
  } catch (error) {
    const text = errorText(error);
    if (!text.startsWith(LAUNCHER_NOT_FOUND) || !services.confirm(`${text}.\n\nChoose the launcher script?`)) {
      throw error;
    }
    const chosen = await services.pickLauncher();
    if (chosen === null) throw error;
    return await commands.setPondrelScriptPath(chosen);
  }
}

/**
 * The launch file as on disk, before this window writes it, is the one approved; a changed or
 * never-seen one runs only once the user has seen it and approved it.
 */
async function approvedForRun(services: ActionServices): Promise<boolean> {
  const workspace = currentWorkspace.get();
  const name = currentLaunchName.get();
  const shared = currentLaunchShared.get();
  try {
    const review = await commands.reviewLaunch(workspace, name, shared);
    if (review.state === 'approved') return true;
    if (!(await services.askApproval(name, review))) return false;
    await commands.approveLaunch(workspace, name, shared, review.fingerprint);
    selectedReviewState.set(null);
    return true;
  } catch (error) {
    services.alert(`Failed to launch: ${errorText(error)}`);
    return false;
  }
}

/** A rename under way finishes, then the launch file is written; false when it could not be. */
async function savedForRun(services: ActionServices): Promise<boolean> {
  await renameSettled();
  // A failed write stays on view in the editor ("Not saved"); the launcher must not read a stale file.
  return services.flushSave();
}

/** The launch as the editor holds it, unsaved edits included. */
function selectedLaunch(): LaunchTarget {
  return {
    workspace: currentWorkspace.get(),
    launchName: currentLaunchName.get(),
    config: currentConfig.get(),
  };
}

/**
 * Run and Rebuild: the launch file is written first, so the launcher reads what the editor shows.
 * Answers what to tell the user once the launcher started ("Started dev in xterm"), else null.
 */
export async function runLaunch(rebuild: boolean, services: ActionServices = pageServices): Promise<string | null> {
  if (!(await savedForRun(services))) return null;
  if (!(await approvedForRun(services))) return null;
  try {
    // Checked now, not from the last pause: the launch may have changed since.
    const launch = selectedLaunch();
    const findings = await commands.checkLaunch(
      launch.workspace,
      launch.launchName,
      currentLaunchShared.get(),
      launch.config,
    );
    const question = runAnywayQuestion(findings);
    if (question !== null && !services.confirm(question)) return null;
    const path = await launcherPath(services);
    const terminal = await commands.runInTerminal(path, launch, rebuild);
    return `Started ${launch.launchName} in ${terminal}`;
  } catch (error) {
    services.alert(`Failed to launch: ${errorText(error)}`);
    return null;
  }
}

/** The launcher command line of the launch as edited (nothing is saved), or null after an alert. */
export async function commandLine(services: ActionServices = pageServices): Promise<string | null> {
  try {
    const path = await launcherPath(services);
    return await commands.buildCommandLine(path, selectedLaunch());
  } catch (error) {
    services.alert(`Error: ${errorText(error)}`);
    return null;
  }
}

type ClearResult = { success: string } | { error: string };

export const CLEARED_MESSAGE = 'Cache cleared successfully.';

/** A clean for the current workspace, or for all of them; the launcher's output or the error. */
export async function clearCache(global: boolean): Promise<ClearResult> {
  try {
    const path = await commands.getPondrelScriptPath();
    const output = await commands.runClean(path, global, currentWorkspace.get());
    return { success: output || CLEARED_MESSAGE };
  } catch (error) {
    return { error: errorText(error) };
  }
}

/** Ctrl+Enter, or Cmd+Enter on a Mac keyboard. */
export function isRunShortcut(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): boolean {
  return event.key === 'Enter' && (event.ctrlKey || event.metaKey);
}

export function runTooltip(engineRunning: boolean): string {
  return engineRunning ? 'Ctrl+Enter' : 'Docker/Podman is not running';
}

export function engineLabel(status: EngineStatus): string {
  return status.running ? `${status.engine} ${status.version}` : 'Docker not running';
}
