// What the action bar and its dialogs do with the selected launch: run it, show its command
// line, clear the launcher's caches. Each asks for the launcher script's path first, because
// the launcher may have been installed or moved since the last action.

import * as commands from './commands';
import { ALREADY_RUNNING, CHANGED_ON_DISK, LAUNCHER_NOT_FOUND, NO_TERMINAL, shortcuts } from './commands.gen';
import { errorText } from './errorText';
import { askConflict } from './conflict';
import { askToRun, selectedReviewState, type RunQuestion } from './launchReview';
import { dialogs } from './services';
import { runTime } from './runHistory';
import { RUN_PAGE } from './runState';
import { chooseLauncherForRun, LAUNCHER_DECLINED, pickLauncher } from './preferences';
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
} from './stores';
import type { CommandLine, EngineStatus, LaunchRef, LaunchView, RunEntry, RunPreparation } from './types';

/** What the actions need of the editor and the window; the message boxes come through `services`. */
export interface ActionServices {
  /** An edit not on disk yet (waiting for its pause, or its save failed). */
  hasPendingEdit(): boolean;
  /** False when the launch file could not be written. */
  flushSave(): Promise<boolean>;
  /** Why the last save failed; null when it did not. */
  saveFailure(): string | null;
  /** With nothing pending: the file on disk (`known`, as just read) is taken as it is now (reloaded when changed). */
  adoptDiskVersion(known?: LaunchView): Promise<boolean>;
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
  saveFailure: () => saveFailure.get()?.text ?? null,
  adoptDiskVersion,
  askConflict,
  reloadLaunch,
  keepMine,
  askToRun,
  pickLauncher: () => pickLauncher(),
};

/**
 * Runs `action`, which needs the launcher. When the backend finds none, offers to choose one with
 * the file picker (the backend remembers the choice and says whether it lies inside a workspace)
 * and runs `action` again; fails as the search did when the user declines.
 */
async function withLauncher<T>(services: ActionServices, action: () => Promise<T>): Promise<T> {
  try {
    return await action();
  } catch (error) {
    const text = errorText(error);
    if (
      !text.startsWith(LAUNCHER_NOT_FOUND) ||
      !(await dialogs.confirm(
        'Launcher not found',
        `${text}.\n\nThe launcher is the pondrel.sh script that comes with pondrel. Pondrel UI looks for it in the folders above, or uses the one you choose, which Preferences (Ctrl+,) shows and changes.\n\nChoose the launcher script?`,
        'Choose Script…',
      ))
    ) {
      throw error;
    }
    if (!(await chooseLauncherForRun(services.pickLauncher))) throw error;
    return action();
  }
}

/**
 * What runs is settled and prepared: a pending edit is written first (a file changed on disk meanwhile lets the user choose), or with nothing pending the
 * editor takes the file as `prepare` read it. Null when nothing may run; the reason is on view.
 */
async function preparedForRun(
  services: ActionServices,
  prepare: () => Promise<RunPreparation>,
): Promise<RunPreparation | null> {
  if (!services.hasPendingEdit()) {
    const prepared = await prepare();
    if (!(await services.adoptDiskVersion(prepared.launch))) return null;
    // A launch without a file got one just now: prepared again, from that file.
    return prepared.launch.fingerprint === '' ? prepare() : prepared;
  }
  if (await services.flushSave()) return prepare();
  const failure = services.saveFailure();
  if (failure !== CHANGED_ON_DISK) return runAsOnDisk(failure ?? '', prepare);
  switch (await services.askConflict(currentLaunchName.get())) {
    case 'reload':
      await services.reloadLaunch();
      return prepare();
    case 'keep':
      return (await services.keepMine()) ? prepare() : null;
    case 'cancel':
      return null;
  }
}

/**
 * Run after a save that failed (a read-only folder, a full disk): the edit stays in the editor
 * ("Not saved") and the file as it is on disk runs, on the user's word; with no file there, the
 * failure is told again. Never silent: the editor's banner alone is easy to miss.
 */
async function runAsOnDisk(failure: string, prepare: () => Promise<RunPreparation>): Promise<RunPreparation | null> {
  const name = currentLaunchName.get();
  const prepared = await prepare();
  if (prepared.launch.fingerprint === '') {
    await dialogs.tell(`"${name}" is not saved`, prepared.launch.refused?.text ?? failure);
    return null;
  }
  const confirmed = await dialogs.confirm(
    `"${name}" is not saved`,
    `${failure}\n\nRun "${name}" as it is on disk, without the changes made here?`,
    'Run File on Disk',
  );
  return confirmed ? prepared : null;
}

/** The launch selected in the editor. */
function selectedRef(): LaunchRef {
  return { workspace: currentWorkspace.get(), name: currentLaunchName.get(), shared: currentLaunchShared.get() };
}

/**
 * Run and Rebuild: what the editor shows is on disk first. The backend then says what to ask:
 * every file the launcher may read for the name must be approved, and errors found by the checks
 * need the user's word, both in one dialog. What starts is the approved file, and the backend
 * records an approval only once the launcher has started. Answers what to tell the user once the
 * launcher started ("Started dev in xterm", "Rebuilding dev in xterm"), else null.
 */
export async function runLaunch(rebuild: boolean, services: ActionServices = pageServices): Promise<string | null> {
  // A rename under way finishes first: what runs is the launch under its new name.
  await renameSettled();
  const ref = selectedRef();
  // Without a terminal the command can still be run in one the user opens.
  let copyable: string | undefined;
  try {
    const prepared = await preparedForRun(services, () =>
      withLauncher(services, () => commands.prepareRun(ref, rebuild)),
    );
    if (prepared === null) return null;
    copyable = prepared.commandLine;
    const question: RunQuestion | null = prepared.review.ask ? { ...prepared.review, name: ref.name, rebuild } : null;
    if (question !== null && !(await services.askToRun(question))) return null;
    const approve = question ? [...question.files, ...question.reads].map((item) => item.fingerprint) : [];
    const start = (another: boolean) =>
      commands.runInTerminal(ref, rebuild, approve.length ? approve : undefined, another);
    const terminal = await start(false).catch(async (error: unknown) => {
      // A run of the launch that has not ended: another starts only on the user's word.
      const text = errorText(error);
      if (!text.startsWith(ALREADY_RUNNING)) throw error;
      if (!(await startAnother(ref, text.slice(ALREADY_RUNNING.length)))) return null;
      return start(true);
    });
    if (terminal === null) return null;
    if (approve.length) selectedReviewState.set(null);
    return `${rebuild ? 'Rebuilding' : 'Started'} ${ref.name} in ${terminal}`;
  } catch (error) {
    if (error === LAUNCHER_DECLINED) return null;
    const text = errorText(error);
    await dialogs.tell('Failed to launch', text, text.startsWith(NO_TERMINAL) ? copyable : undefined);
    return null;
  }
}

/** Asks whether to start the launch again while its run `id` has not ended; Cancel is the default. */
async function startAnother(ref: LaunchRef, id: string): Promise<boolean> {
  const runs = (await commands.listRuns(ref.workspace, RUN_PAGE).catch(() => null))?.runs ?? [];
  const live = runs.find((entry) => entry.run.id === id);
  const where = live ? ` in ${live.run.terminal || 'a terminal'} since ${runTime(live.run.time)}` : '';
  // Not the suggested action: Cancel keeps the focus, so Enter starts nothing.
  return dialogs.confirm('Already running', `${ref.name} is already running${where}.`, 'Start another', 'destructive');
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
export async function commandLine(services: ActionServices = pageServices): Promise<CommandLine | null> {
  try {
    return await withLauncher(services, () => commands.buildCommandLine(selectedRef(), currentConfig.get()));
  } catch (error) {
    if (error !== LAUNCHER_DECLINED) await dialogs.tell('Error', errorText(error));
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

/** Until the first probe answers the engine is unknown (null), not stopped. */
export const ENGINE_CHECKING = 'Checking container engine…';

/** Run's tooltip: its keys, or why it cannot start (the backend's words for the engine). */
export function runTooltip(status: EngineStatus | null): string {
  if (status === null) return ENGINE_CHECKING;
  return status.running ? shortcuts.run.keys : status.label;
}

export function engineLabel(status: EngineStatus | null): string {
  return status === null ? ENGINE_CHECKING : status.label;
}
