// What the action bar and its dialogs do with the selected launch: run it, show its command
// line, clear the launcher's caches. Each asks for the launcher script's path first, because
// the launcher may have been installed or moved since the last action.

import { pickFile } from './bridge';
import * as commands from './commands';
import type { LaunchTarget } from './commands';
import { confirmAction, showDialog } from './dialogs';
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
  /** Tells why an action failed; `copyable`, a command, is offered for the clipboard. */
  alert(title: string, message: string, copyable?: string): Promise<void>;
  /** True when the user chooses `action` rather than Cancel. */
  confirm(title: string, message: string, action: string): Promise<boolean>;
  /** False when the launch file could not be written. */
  flushSave(): Promise<boolean>;
  /** Shows what a changed or never-seen launch will run; true when the user approves. */
  askApproval(name: string, review: LaunchReview): Promise<boolean>;
  /** The file picker for a launcher script; null when cancelled. */
  pickLauncher(): Promise<string | null>;
}

async function copyText(text: string): Promise<string> {
  try {
    await navigator.clipboard.writeText(text);
    return 'Copied. Paste it into a terminal to run the launch.';
  } catch {
    return 'The clipboard refused the command.';
  }
}

const pageServices: ActionServices = {
  alert: async (title, message, copyable) => {
    const copy = copyable === undefined ? [] : [{ label: 'Copy command', stay: () => copyText(copyable) }];
    await showDialog({ title, message, cancel: 'Close', actions: copy });
  },
  confirm: (title, message, action) => confirmAction(title, message, action),
  flushSave,
  pickLauncher: () => pickFile('Launcher scripts', ['sh', 'ps1']),
  askApproval,
};

export const LAUNCHER_NOT_FOUND = 'Could not find pondrel launcher script';
const NO_TERMINAL = 'No terminal emulator found';

/**
 * The launcher script's path. When none is found, offers to choose one with the file picker;
 * the backend remembers the choice. Fails as the search did when the user declines.
 */
async function launcherPath(services: ActionServices): Promise<string> {
  try {
    return await commands.getPondrelScriptPath();
  } catch (error) {
    const text = errorText(error);
    if (
      !text.startsWith(LAUNCHER_NOT_FOUND) ||
      !(await services.confirm('Launcher not found', `${text}.\n\nChoose the launcher script?`, 'Choose Script…'))
    ) {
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
    await services.alert('Failed to launch', errorText(error));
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
 * Answers what to tell the user once the launcher started ("Started dev in xterm", "Rebuilding
 * dev in xterm"), else null.
 */
export async function runLaunch(rebuild: boolean, services: ActionServices = pageServices): Promise<string | null> {
  if (!(await savedForRun(services))) return null;
  if (!(await approvedForRun(services))) return null;
  let copyable: string | undefined;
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
    if (question !== null && !(await services.confirm('Run with errors?', question, 'Run Anyway'))) return null;
    const path = await launcherPath(services);
    const terminal = await commands.runInTerminal(path, launch, rebuild).catch(async (error: unknown) => {
      // Without a terminal the command can still be run in one the user opens.
      if (errorText(error).startsWith(NO_TERMINAL)) {
        copyable = await commands.buildCommandLine(path, launch).catch(() => undefined);
      }
      throw error;
    });
    return `${rebuild ? 'Rebuilding' : 'Started'} ${launch.launchName} in ${terminal}`;
  } catch (error) {
    await services.alert('Failed to launch', errorText(error), copyable);
    return null;
  }
}

/** The launcher command line of the launch as edited (nothing is saved), or null after an alert. */
export async function commandLine(services: ActionServices = pageServices): Promise<string | null> {
  try {
    const path = await launcherPath(services);
    return await commands.buildCommandLine(path, selectedLaunch());
  } catch (error) {
    await services.alert('Error', errorText(error));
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
