// The launch flows: the only place that sends the launch commands. An edit is written after a
// pause, and before anything else becomes current (another launch, a New, a rename); a file
// changed on disk since it was loaded is never overwritten unseen. Which launch a workspace opens
// is the backend's choice: the flows show the LaunchView it answers.

import * as commands from './commands';
import { NO_TRASH } from './commands.gen';
import { hiddenKeys } from './envRules';
import { errorText, LaunchNotSaved, problemOf } from './errorText';
import { freshLaunchConfig } from './launchDefaults';
import { selectedReviewState } from './launchReview';
import {
  currentConfig,
  currentLaunchName,
  currentLaunchShared,
  launchFile,
  launchFindings,
  launchIgnoredByGit,
  launchList,
  launchRefused,
  saveFailure,
} from './launchState';
import { offerUndo, reportFailure, resolveNotices, type NoticePlace } from './notices';
import { dialogs } from './services';
import type { LaunchConfig, LaunchListEntry, LaunchRef, LaunchView, WorkspaceView } from './types';
import { noteLastLaunch } from './workspaceFile';
import { currentWorkspace, discoveredProfiles, profilesNotShown } from './workspaceState';

const SAVE_DELAY_MS = 500;

let saveTimer: ReturnType<typeof setTimeout> | undefined;
// A rename started by leaving the rename field finishes before the action that left it acts,
// so that the action meets the launch under its new name.
let renaming: Promise<void> | undefined;
// The fingerprint of the selected launch's file as last loaded or saved: a save refuses to
// overwrite a file that changed since (a hand edit, a pull) instead of losing that change unseen.
let seen: { launch: string; fingerprint: string } | undefined;
// The last save sent; never fails.
let saving: Promise<boolean> = Promise.resolve(true);
// The launch the failed save (saveFailure) was made on: the workspace may change before it is left.
let failedOn: string | undefined;

/** Drops a pending save, a rename in progress and what was seen on disk (tests, and nothing else). */
export function resetLaunchFlows(): void {
  if (saveTimer !== undefined) clearTimeout(saveTimer);
  saveTimer = undefined;
  renaming = undefined;
  seen = undefined;
  saving = Promise.resolve(true);
  failedOn = undefined;
}

/** Writes a pending save now; does nothing when none is pending. */
export async function savePendingEdit(): Promise<void> {
  if (saveTimer === undefined) return;
  clearTimeout(saveTimer);
  saveTimer = undefined;
  await saveCurrentLaunch();
}

/** Waits for a rename in progress, if any; its failure is reported where it happened. */
export async function renameSettled(): Promise<void> {
  while (renaming) await renaming;
}

/** The launch selected now. */
function selectedLaunch(): LaunchRef {
  return { workspace: currentWorkspace.get(), name: currentLaunchName.get(), shared: currentLaunchShared.get() };
}

function launchKey(ref: LaunchRef): string {
  return JSON.stringify([ref.workspace, ref.name, ref.shared]);
}

function isSelected(ref: LaunchRef): boolean {
  return launchKey(ref) === launchKey(selectedLaunch());
}

/** What the backend says beside the config: the file, git, the review and the findings. */
function showBeside(view: LaunchView): void {
  launchFile.set(view.path);
  launchIgnoredByGit.set(view.ignoredByGit);
  launchFindings.set(view.findings);
  selectedReviewState.set(view.review === 'changed' || view.review === 'new' ? view.review : null);
}

/** The launch as read becomes what the editor holds; a refused file, only why it is refused. */
function show(view: LaunchView): void {
  seen = { launch: launchKey(view.ref), fingerprint: view.fingerprint };
  launchRefused.set(view.refused);
  currentConfig.set(view.config);
  showBeside(view);
  // What failed or was done in another launch's editor is no news here.
  resolveNotices('editor');
  resolveNotices('environment');
  noteLastLaunch(view.ref);
}

function loadFailed(error: unknown): void {
  reportFailure('editor', 'Failed to load launch', error);
  currentConfig.set(freshLaunchConfig());
  launchFile.set(null);
  launchFindings.set([]);
}

/**
 * Makes `ref` the selected launch; false when it stays as it is. A failed save belongs to the
 * launch it was made on: leaving that launch keeps it in view, and the launch itself is not read
 * again, which would replace the edit that is not on disk yet.
 */
function enter(ref: LaunchRef): boolean {
  const failure = saveFailure.get();
  if (failure !== null && failedOn === launchKey(ref)) return false;
  if (failure !== null) reportFailure('launch', `Not saved "${currentLaunchName.get()}"`, failure.text);
  saveFailure.set(null);
  currentLaunchName.set(ref.name);
  currentLaunchShared.set(ref.shared);
  seen = undefined;
  return true;
}

/** Shows a workspace as the backend opened it: its launches, its profiles and the launch it chose. */
export function showWorkspace(view: WorkspaceView): void {
  discoveredProfiles.set(view.profiles.profiles);
  profilesNotShown.set(view.profiles.notShown);
  if (!view.opened) {
    reportFailure('launch', 'Failed to load launches', view.problem);
    return;
  }
  launchList.set(view.launches);
  if (!enter(view.opened)) return;
  if (view.launch) show(view.launch);
  else loadFailed(view.problem);
}

/** The current workspace again, staying on `prefer` (else the selected launch) while it is listed. */
export async function refreshLaunches(prefer: LaunchRef = selectedLaunch()): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace) return;
  await savePendingEdit();
  try {
    showWorkspace(await commands.openWorkspace(workspace, prefer));
  } catch (error) {
    reportFailure('launch', 'Failed to load launches', error);
  }
}

export async function selectLaunch(name: string, shared: boolean): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace) return;
  await savePendingEdit();
  const ref = { workspace, name, shared };
  if (!enter(ref)) return;
  try {
    const view = await commands.openLaunch(ref);
    if (isSelected(ref)) show(view);
  } catch (error) {
    if (isSelected(ref)) loadFailed(error);
  }
}

/** "Changed on disk", Reload: the file as it is now replaces the edits. */
export async function reloadLaunch(): Promise<void> {
  if (saveTimer !== undefined) clearTimeout(saveTimer);
  saveTimer = undefined;
  saveFailure.set(null);
  await selectLaunch(currentLaunchName.get(), currentLaunchShared.get());
}

/** "Changed on disk", Keep mine: the edits replace the file as it is now. */
export async function keepMine(): Promise<boolean> {
  const ref = selectedLaunch();
  try {
    const now = await commands.openLaunch(ref);
    seen = { launch: launchKey(ref), fingerprint: now.fingerprint };
  } catch {
    // Unreadable: overwritten without a check, as the user chose.
    seen = undefined;
  }
  return flushSave();
}

/**
 * The window got the focus back: with no edit pending, the list and the selected launch are read
 * again, and a launch whose file changed meanwhile is reloaded.
 */
export async function rereadOnFocus(): Promise<void> {
  const ref = selectedLaunch();
  if (!ref.workspace || saveTimer !== undefined || saveFailure.get() !== null || renaming) return;
  try {
    const view = await commands.openWorkspace(ref.workspace, ref);
    // Anything that moved on meanwhile (an edit, another launch) wins over this read.
    if (saveTimer !== undefined || saveFailure.get() !== null || !isSelected(ref)) return;
    const opened = view.launch;
    if (!opened || !isSelected(opened.ref)) {
      // Gone meanwhile: the workspace opens as the backend chose.
      showWorkspace(view);
      return;
    }
    launchList.set(view.launches);
    if (seen?.launch === launchKey(ref) && seen.fingerprint === opened.fingerprint) showBeside(opened);
    else show(opened);
  } catch (error) {
    reportFailure('launch', 'Failed to load launches', error);
  }
}

/**
 * The launch folders changed on disk (a pull, a copy by hand, the agent): the list becomes what
 * is there. A selected launch gone from it is left for the one the workspace opens now, unless
 * an edit of it is still to be written (its save then meets the missing file) or a rename of
 * this window's own is under way.
 */
export async function followDiskLaunches(launches: LaunchListEntry[]): Promise<void> {
  const ref = selectedLaunch();
  const listed = launches.some((entry) => entry.name === ref.name && entry.shared === ref.shared);
  if (listed || saveTimer !== undefined || saveFailure.get() !== null || renaming) {
    launchList.set(launches);
    return;
  }
  await rereadOnFocus();
}

export function updateConfig(changes: Partial<LaunchConfig>): void {
  currentConfig.set({ ...currentConfig.get(), ...changes });
  scheduleSave();
}

/**
 * An edit the user may take back from a notice at `place`, beside where it was made: Undo puts
 * back what the changed settings held before and saves at once, through the same checks as every
 * save.
 */
export function updateConfigWithUndo(changes: Partial<LaunchConfig>, text: string, place: NoticePlace): void {
  const ref = selectedLaunch();
  const before = currentConfig.get();
  const previous: Partial<LaunchConfig> = {};
  for (const field of Object.keys(changes) as (keyof LaunchConfig)[]) {
    Object.assign(previous, { [field]: before[field] });
  }
  updateConfig(changes);
  offerUndo(place, text, async () => {
    if (!isSelected(ref)) throw `"${ref.name}" is no longer the launch in the editor`;
    updateConfig(previous);
    await flushSave();
  });
}

function scheduleSave(): void {
  if (saveTimer !== undefined) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = undefined;
    void saveCurrentLaunch();
  }, SAVE_DELAY_MS);
}

/**
 * Writes the selected launch as it is now; false when the write failed (the editor then says so).
 * A save waits for the one before it: it is checked against the fingerprint that one answers.
 */
function saveCurrentLaunch(): Promise<boolean> {
  const ref = selectedLaunch();
  const config = currentConfig.get();
  const previous = saving;
  const saved = previous.then(() => writeLaunch(ref, config));
  saving = saved;
  return saved;
}

async function writeLaunch(ref: LaunchRef, config: LaunchConfig): Promise<boolean> {
  if (!ref.workspace || !ref.name) return true;
  // A file that was not loaded is never written over: the editor held nothing of it.
  if (isSelected(ref) && launchRefused.get() !== null) return false;
  const launch = launchKey(ref);
  const expected = seen?.launch === launch ? seen.fingerprint : undefined;
  try {
    // The answer is the file as written: nothing needs reading after it.
    const view = await commands.saveLaunch(ref, config, expected);
    seen = { launch, fingerprint: view.fingerprint };
    if (isSelected(ref)) {
      saveFailure.set(null);
      showBeside(view);
    }
    return true;
  } catch (error) {
    console.error('Failed to save launch:', error instanceof LaunchNotSaved ? error.message : error);
    if (isSelected(ref)) {
      failedOn = launch;
      saveFailure.set(problemOf(error));
    }
    return false;
  }
}

/** An edit that is not on disk yet: one waiting for its pause, or one whose save failed. */
export function hasPendingEdit(): boolean {
  return saveTimer !== undefined || saveFailure.get() !== null;
}

/**
 * With no edit pending, the launch as it is on disk becomes what the editor holds (a file
 * changed meanwhile is reloaded) and a launch without a file gets one; false when neither could
 * be done, with the reason on view. `known`: the file as just read. A file that is refused is
 * shown as such and rejects with why: nothing may run from it.
 */
export async function adoptDiskVersion(known?: LaunchView): Promise<boolean> {
  const ref = selectedLaunch();
  if (!ref.workspace || !ref.name) return true;
  let view: LaunchView;
  try {
    // Run's prepare_run has read the launch already.
    view = known ?? (await commands.openLaunch(ref));
  } catch (error) {
    reportFailure('editor', 'Failed to load launch', error);
    return false;
  }
  if (view.refused) {
    if (isSelected(ref)) show(view);
    throw view.refused.text;
  }
  if (view.fingerprint === '') return flushSave();
  if (seen?.launch === launchKey(ref) && seen.fingerprint === view.fingerprint) return true;
  if (hasPendingEdit() || !isSelected(ref)) return false;
  show(view);
  return true;
}

/** Saves at once (Run, Retry); false when the launch file could not be written. */
export async function flushSave(): Promise<boolean> {
  if (saveTimer !== undefined) clearTimeout(saveTimer);
  saveTimer = undefined;
  return saveCurrentLaunch();
}

function duplicateLaunchMessage(name: string): string {
  return `A launch named "${name}" already exists.`;
}

/** New and Clone never overwrite: a taken name fails with a message and nothing is sent. */
function refuseTakenName(name: string, shared: boolean): void {
  if (launchList.get().some((entry) => entry.name === name && entry.shared === shared)) {
    throw duplicateLaunchMessage(name);
  }
}

export async function createLaunch(name: string, shared: boolean): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace) return;
  refuseTakenName(name, shared);
  await savePendingEdit();
  const ref = { workspace, name, shared };
  await commands.saveLaunch(ref, freshLaunchConfig());
  await refreshLaunches(ref);
}

/** Where "New from…" starts: an agent with auto-approve off ("bash" is a plain shell), or a copy of a launch. */
export type LaunchStart = { agent: string } | { copyOf: LaunchRef };

export async function createLaunchFrom(name: string, shared: boolean, start: LaunchStart): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace) return;
  refuseTakenName(name, shared);
  // A copy of the launch in the editor takes its pending edit, written first.
  await savePendingEdit();
  const config =
    'agent' in start
      ? { ...freshLaunchConfig(), agent: start.agent, yolo: false }
      : (await commands.readLaunch(start.copyOf)).config;
  // A local launch's hidden values would be committed to git in a shared copy: as with a move,
  // never without the user's word, and here the way is to make the copy local.
  const hidden = hiddenKeys(config.env);
  if (shared && 'copyOf' in start && !start.copyOf.shared && hidden.length > 0) {
    throw new Error(
      `"${start.copyOf.name}" holds hidden values (${hidden.join(', ')}), and a shared launch is committed to git with them. Choose Local launches to make the copy there, or move it to shared afterwards.`,
    );
  }
  const ref = { workspace, name, shared };
  await commands.saveLaunch(ref, config);
  await refreshLaunches(ref);
}

export async function cloneLaunch(newName: string): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace) return;
  const shared = currentLaunchShared.get();
  refuseTakenName(newName, shared);
  // A file the editor refused to load has no settings on view to copy.
  const refused = launchRefused.get();
  if (refused) throw new Error(`Nothing to clone: ${refused.text}`);
  // The copy is taken before the pending edit is written: both launches get the edits.
  const config = structuredClone(currentConfig.get());
  await savePendingEdit();
  const ref = { workspace, name: newName, shared };
  await commands.saveLaunch(ref, config);
  await refreshLaunches(ref);
}

export function renameLaunch(newName: string): Promise<void> {
  // Registered before its first await, so an action that follows at once waits for it.
  const previous = renaming;
  const run = (async () => {
    await previous;
    const workspace = currentWorkspace.get();
    if (!workspace || !currentLaunchName.get()) return;
    await savePendingEdit();
    const oldName = currentLaunchName.get();
    const shared = currentLaunchShared.get();
    await commands.renameLaunch({ workspace, name: oldName, shared }, newName);
    await refreshLaunches({ workspace, name: newName, shared });
  })();
  const settled = run.then(
    () => undefined,
    () => undefined,
  );
  renaming = settled;
  void settled.then(() => {
    if (renaming === settled) renaming = undefined;
  });
  return run;
}

/**
 * Moves the selected launch's file to the trash, with Undo on view for a while; where there is
 * no trash the user is asked before it is deleted for good.
 */
export async function deleteLaunch(): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace || !currentLaunchName.get()) return;
  await savePendingEdit();
  const name = currentLaunchName.get();
  const shared = currentLaunchShared.get();
  let undo: string | null = null;
  try {
    undo = (await commands.trashLaunch({ workspace, name, shared })).undo;
  } catch (error) {
    if (!errorText(error).startsWith(NO_TRASH)) throw error;
    const forGood = await dialogs.confirm(
      `Delete "${name}" for good?`,
      `${errorText(error)}. The launch file cannot be brought back once deleted.`,
      'Delete for Good',
      'destructive',
    );
    if (!forGood) return;
    await commands.deleteLaunch({ workspace, name, shared });
  }
  await refreshLaunches();
  if (undo === null) return;
  const token = undo;
  offerUndo('launch', `Deleted "${name}"`, async () => {
    await savePendingEdit();
    await commands.restoreLaunch(token);
    await refreshLaunches({ workspace, name, shared });
  });
}

/** Moving to Shared puts the file where git takes it: hidden values need the user's word first. */
async function sharingAllowed(name: string): Promise<boolean> {
  const keys = hiddenKeys(currentConfig.get().env);
  if (keys.length === 0) return true;
  return dialogs.confirm(
    `Share "${name}" with its hidden values?`,
    `Shared launches are committed to git, and the launch file holds its hidden values as typed: ${keys.join(', ')}.`,
    'Move to Shared',
    'destructive',
    'Keep local',
  );
}

/** Moves the selected launch to the other scope, with Undo on view for a while. */
export async function moveLaunch(toShared: boolean): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace || !currentLaunchName.get()) return;
  await savePendingEdit();
  const name = currentLaunchName.get();
  const fromShared = currentLaunchShared.get();
  if (toShared && !fromShared && !(await sharingAllowed(name))) return;
  await commands.moveLaunch({ workspace, name, shared: fromShared }, toShared);
  currentLaunchShared.set(toShared);
  await refreshLaunches();
  offerUndo('launch', `Moved "${name}" to ${toShared ? 'shared' : 'local'} launches`, async () => {
    await savePendingEdit();
    await commands.moveLaunch({ workspace, name, shared: toShared }, fromShared);
    if (isSelected({ workspace, name, shared: toShared })) currentLaunchShared.set(fromShared);
    await refreshLaunches();
  });
}

/**
 * Hands the selected launch's file to the desktop: the text editor, or the file manager. A
 * pending edit is written first, so that what opens is what the editor shows; the window reads
 * the file again when it gets the focus back.
 */
export async function handOverLaunchFile(to: 'editor' | 'files'): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace || !currentLaunchName.get()) return;
  await savePendingEdit();
  const name = currentLaunchName.get();
  const shared = currentLaunchShared.get();
  if (to === 'editor') await commands.openLaunchFile({ workspace, name, shared });
  else await commands.showLaunchFile({ workspace, name, shared });
}
