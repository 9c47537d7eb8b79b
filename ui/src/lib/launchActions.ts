// What the action bar and its dialogs do with the selected launch: run it, show its command
// line, clear the launcher's caches. Each asks for the launcher script's path first, because
// the launcher may have been installed or moved since the last action.

import { pickFile } from './bridge';
import * as commands from './commands';
import type { LaunchTarget } from './commands';
import { ALREADY_RUNNING, CHANGED_ON_DISK, LAUNCHER_NOT_FOUND, NO_TERMINAL } from './commands.gen';
import { errorText } from './errorText';
import { askConflict } from './conflict';
import { askToRun, runQuestion, selectedReviewState, type RunQuestion } from './launchReview';
import { dialogs } from './services';
import { runTime } from './runHistory';
import { pondrelVersion } from './status';
import type { CleanPreview } from './types';
import {
  adoptDiskVersion,
  flushSave,
  hasPendingEdit,
  keepMine,
  reloadLaunch,
  renameSettled,
  selectLaunch,
} from './launchFlows';
import {
  currentConfig,
  currentLaunchName,
  currentLaunchShared,
  currentWorkspace,
  launchList,
  saveFailure,
  workspaceList,
} from './stores';
import type { EngineStatus, RunEntry } from './types';

/** What the actions need of the editor and the window; the message boxes come through `services`. */
export interface ActionServices {
  /** An edit not on disk yet (waiting for its pause, or its save failed). */
  hasPendingEdit(): boolean;
  /** False when the launch file could not be written. */
  flushSave(): Promise<boolean>;
  /** Why the last save failed; null when it did not. */
  saveFailure(): string | null;
  /** With nothing pending: the file on disk is taken as it is now (reloaded when changed). */
  adoptDiskVersion(): Promise<boolean>;
  /** A save found the file changed on disk: the user picks whose version runs, or cancels. */
  askConflict(name: string): Promise<'reload' | 'keep' | 'cancel'>;
  reloadLaunch(): Promise<void>;
  keepMine(): Promise<boolean>;
  /** The one dialog before a run: the files to approve and the pre-flight findings; true runs. */
  askToRun(question: RunQuestion): Promise<boolean>;
  /** The file picker for a launcher script; null when cancelled. */
  pickLauncher(): Promise<string | null>;
}

const pageServices: ActionServices = {
  hasPendingEdit,
  flushSave,
  saveFailure: () => saveFailure.get(),
  adoptDiskVersion,
  askConflict,
  reloadLaunch,
  keepMine,
  askToRun,
  pickLauncher: () => pickFile('Launcher scripts', ['sh', 'ps1']),
};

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
      !(await dialogs.confirm(
        'Launcher not found',
        `${text}.\n\nThe launcher is the pondrel.sh script that comes with pondrel. Pondrel UI looks for it in the folders above, or uses the one you choose, which it remembers in ~/.pondrel/launcher-script.\n\nChoose the launcher script?`,
        'Choose Script…',
      ))
    ) {
      throw error;
    }
    const chosen = await services.pickLauncher();
    if (chosen === null) throw error;
    const path = await commands.setPondrelScriptPath(chosen);
    // The status bar shows the chosen launcher's version from now on, not only after a restart.
    pondrelVersion.set(await commands.getPondrelVersion().catch(() => 'unknown'));
    const workspace = workspaceHolding(path);
    if (workspace !== null) {
      await dialogs.tell(
        'Launcher inside a workspace',
        `The launcher ${path} lies inside the workspace ${workspace}: an agent working there could change what Run starts. Keep the launcher outside your workspaces.`,
      );
    }
    return path;
  }
}

/** The remembered workspace (or the current one) that holds `path`, or null. */
export function workspaceHolding(path: string): string | null {
  const folders = [currentWorkspace.get(), ...workspaceList.get().map((entry) => entry.path)];
  for (const folder of folders) {
    if (folder && (path === folder || path.startsWith(folder.endsWith('/') ? folder : `${folder}/`))) return folder;
  }
  return null;
}

/**
 * A rename under way finishes, then what runs is settled: a pending edit is written (a file
 * changed on disk meanwhile lets the user choose first), or with nothing pending the file on
 * disk is taken as it is. False when nothing may run; the reason is on view.
 */
async function settledForRun(services: ActionServices): Promise<boolean> {
  await renameSettled();
  if (!services.hasPendingEdit()) return services.adoptDiskVersion();
  if (await services.flushSave()) return true;
  // Any other failure stays on view in the editor ("Not saved"); the launcher must not read a stale file.
  if (services.saveFailure() !== CHANGED_ON_DISK) return false;
  switch (await services.askConflict(currentLaunchName.get())) {
    case 'reload':
      await services.reloadLaunch();
      return true;
    case 'keep':
      return services.keepMine();
    case 'cancel':
      return false;
  }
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
 * Run and Rebuild: what the editor shows is on disk first. Every file the launcher may read for
 * the name must be approved, and errors found by the checks need the user's word: both are asked
 * in one dialog. The backend records an approval only once the launcher has started.
 * Answers what to tell the user once the launcher started ("Started dev in xterm", "Rebuilding
 * dev in xterm"), else null.
 */
export async function runLaunch(rebuild: boolean, services: ActionServices = pageServices): Promise<string | null> {
  if (!(await settledForRun(services))) return null;
  let copyable: string | undefined;
  try {
    const launch = selectedLaunch();
    const shared = currentLaunchShared.get();
    const review = await commands.reviewLaunch(launch.workspace, launch.launchName, shared);
    // Checked now, not from the last pause: the launch may have changed since.
    const findings = await commands.checkLaunch(
      { workspace: launch.workspace, name: launch.launchName, shared },
      launch.config,
    );
    const question = runQuestion(launch.launchName, rebuild, review, findings, shared);
    if (question !== null && !(await services.askToRun(question))) return null;
    const approve = question ? [...question.files, ...question.reads].map((item) => item.fingerprint) : [];
    const path = await launcherPath(services);
    const start = (another: boolean) =>
      commands.runInTerminal(path, launch, shared, rebuild, approve.length ? approve : undefined, another);
    const terminal = await start(false)
      .catch(async (error: unknown) => {
        // A run of the launch that has not ended: another starts only on the user's word.
        const text = errorText(error);
        if (!text.startsWith(ALREADY_RUNNING)) throw error;
        if (!(await startAnother(launch, text.slice(ALREADY_RUNNING.length)))) return null;
        return start(true);
      })
      .catch(async (error: unknown) => {
        // Without a terminal the command can still be run in one the user opens.
        if (errorText(error).startsWith(NO_TERMINAL)) {
          copyable = await commands.buildCommandLine(path, launch).catch(() => undefined);
        }
        throw error;
      });
    if (terminal === null) return null;
    if (approve.length) selectedReviewState.set(null);
    return `${rebuild ? 'Rebuilding' : 'Started'} ${launch.launchName} in ${terminal}`;
  } catch (error) {
    await dialogs.tell('Failed to launch', errorText(error), copyable);
    return null;
  }
}

/** Asks whether to start the launch again while its run `id` has not ended; Cancel is the default. */
async function startAnother(launch: LaunchTarget, id: string): Promise<boolean> {
  const live = (await commands.listRuns(launch.workspace).catch(() => [])).find((entry) => entry.run.id === id);
  const where = live ? ` in ${live.run.terminal || 'a terminal'} since ${runTime(live.run.time)}` : '';
  // Not the suggested action: Cancel keeps the focus, so Enter starts nothing.
  return dialogs.confirm(
    'Already running',
    `${launch.launchName} is already running${where}.`,
    'Start another',
    'destructive',
  );
}

/**
 * Run again, from the run history: the launch of that run is selected (a pending edit is written
 * first, as for any change of launch), then it goes through Run or Rebuild as if its button was
 * pressed, review and approval included. What runs is the launch file as it is now.
 */
export async function runAgain(entry: RunEntry, services: ActionServices = pageServices): Promise<string | null> {
  const { launch, scope, rebuild } = entry.run;
  const shared = scope === 'shared';
  if (launch !== currentLaunchName.get() || shared !== currentLaunchShared.get()) {
    await renameSettled();
    if (!launchList.get().some((item) => item.name === launch && item.shared === shared)) {
      await dialogs.tell('Failed to launch', `The ${scope} launch "${launch}" no longer exists.`);
      return null;
    }
    await selectLaunch(launch, shared);
    // A save that failed keeps its launch in view; nothing else may run in its place.
    if (currentLaunchName.get() !== launch || currentLaunchShared.get() !== shared) return null;
  }
  return runLaunch(rebuild, services);
}

/** The launcher command line of the launch as edited (nothing is saved), or null after an alert. */
export async function commandLine(services: ActionServices = pageServices): Promise<string | null> {
  try {
    const path = await launcherPath(services);
    return await commands.buildCommandLine(path, selectedLaunch());
  } catch (error) {
    await dialogs.tell('Error', errorText(error));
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

/** What clearCache(global) will run and where, as the backend will run it; or why it cannot say. */
export async function clearCachePreview(global: boolean): Promise<CleanPreview | { error: string }> {
  try {
    const path = await commands.getPondrelScriptPath();
    return await commands.describeClean(path, global, currentWorkspace.get());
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
