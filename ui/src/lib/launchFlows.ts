// The launch flows: the only place that sends the launch commands. An edit is written after a
// pause, and before anything else becomes current (another launch, a New, a rename); a file
// changed on disk since it was loaded is never overwritten unseen.

import * as commands from './commands';
import { NO_TRASH } from './commands.gen';
import { hiddenKeys } from './envRules';
import { errorText } from './errorText';
import { freshLaunchConfig } from './launchDefaults';
import { offerUndo, reportFailure, resolveNotices } from './notices';
import { dialogs } from './services';
import {
  currentConfig,
  currentLaunchName,
  currentLaunchShared,
  currentWorkspace,
  launchList,
  launchLoaded,
  saveFailure,
} from './stores';
import type { LaunchConfig } from './types';
import { lastLaunchOf, rememberLastLaunch } from './workspaceFile';

const SAVE_DELAY_MS = 500;

let saveTimer: ReturnType<typeof setTimeout> | undefined;
// A rename started by leaving the rename field finishes before the action that left it acts,
// so that the action meets the launch under its new name.
let renaming: Promise<void> | undefined;
// The fingerprint of the selected launch's file as last loaded or saved: a save refuses to
// overwrite a file that changed since (a hand edit, a pull) instead of losing that change unseen.
let seen: { launch: string; fingerprint: string } | undefined;
// The workspace whose launches were listed last: a workspace newly opened starts on the launch
// it was left on.
let listedWorkspace = '';

/** Drops a pending save, a rename in progress and what was seen on disk (tests, and nothing else). */
export function resetLaunchFlows(): void {
  if (saveTimer !== undefined) clearTimeout(saveTimer);
  saveTimer = undefined;
  renaming = undefined;
  seen = undefined;
  listedWorkspace = '';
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

export async function refreshLaunches(): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace) return;
  try {
    const launches = await commands.listLaunches(workspace);
    launchList.set(launches);
    if (launches.length === 0) {
      await createLaunch('default', false);
      return;
    }
    const opened = workspace !== listedWorkspace;
    listedWorkspace = workspace;
    const find = (wanted: { name: string; shared: boolean } | undefined) =>
      wanted && launches.find((entry) => entry.name === wanted.name && entry.shared === wanted.shared);
    const current = { name: currentLaunchName.get(), shared: currentLaunchShared.get() };
    const chosen = (opened ? find(lastLaunchOf(workspace)) : undefined) ?? find(current) ?? launches[0];
    if (chosen) await selectLaunch(chosen.name, chosen.shared);
  } catch (error) {
    reportFailure('launch', 'Failed to load launches', error);
  }
}

export async function selectLaunch(name: string, shared: boolean): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace) return;
  await savePendingEdit();
  // A failed save belongs to the launch it was made on: leaving that launch keeps it in view.
  // Reloading the launch itself would replace the edit that is not on disk yet.
  const failure = saveFailure.get();
  if (failure !== null && isSelected(workspace, name, shared)) return;
  if (failure !== null) reportFailure('launch', `Not saved "${currentLaunchName.get()}"`, failure);
  saveFailure.set(null);
  currentLaunchName.set(name);
  currentLaunchShared.set(shared);
  seen = undefined;
  try {
    const loaded = await commands.readLaunch({ workspace, name, shared });
    seen = { launch: launchKey(workspace, name, shared), fingerprint: loaded.fingerprint };
    currentConfig.set(loaded.config);
    launchLoaded.set(launchLoaded.get() + 1);
    resolveNotices('editor');
    await rememberLastLaunch(workspace, name, shared);
  } catch (error) {
    reportFailure('editor', 'Failed to load launch', error);
    currentConfig.set(freshLaunchConfig());
  }
}

function launchKey(workspace: string, name: string, shared: boolean): string {
  return JSON.stringify([workspace, name, shared]);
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
  const workspace = currentWorkspace.get();
  const name = currentLaunchName.get();
  const shared = currentLaunchShared.get();
  try {
    const now = await commands.readLaunch({ workspace, name, shared });
    seen = { launch: launchKey(workspace, name, shared), fingerprint: now.fingerprint };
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
  const workspace = currentWorkspace.get();
  if (!workspace || saveTimer !== undefined || saveFailure.get() !== null || renaming) return;
  const name = currentLaunchName.get();
  const shared = currentLaunchShared.get();
  try {
    const launches = await commands.listLaunches(workspace);
    if (!launches.some((entry) => entry.name === name && entry.shared === shared)) {
      await refreshLaunches();
      return;
    }
    launchList.set(launches);
    const loaded = await commands.readLaunch({ workspace, name, shared });
    // Anything that moved on meanwhile (an edit, another launch) wins over this read.
    if (saveTimer !== undefined || saveFailure.get() !== null || !isSelected(workspace, name, shared)) return;
    if (seen?.launch === launchKey(workspace, name, shared) && seen.fingerprint === loaded.fingerprint) return;
    seen = { launch: launchKey(workspace, name, shared), fingerprint: loaded.fingerprint };
    currentConfig.set(loaded.config);
    launchLoaded.set(launchLoaded.get() + 1);
  } catch (error) {
    reportFailure('launch', 'Failed to load launches', error);
  }
}

export function updateConfig(changes: Partial<LaunchConfig>): void {
  currentConfig.set({ ...currentConfig.get(), ...changes });
  scheduleSave();
}

/**
 * An edit the user may take back from a notice above the editor: Undo puts back what the changed
 * settings held before and saves at once, through the same checks as every save.
 */
export function updateConfigWithUndo(changes: Partial<LaunchConfig>, text: string): void {
  const workspace = currentWorkspace.get();
  const name = currentLaunchName.get();
  const shared = currentLaunchShared.get();
  const before = currentConfig.get();
  const previous: Partial<LaunchConfig> = {};
  for (const field of Object.keys(changes) as (keyof LaunchConfig)[]) {
    Object.assign(previous, { [field]: before[field] });
  }
  updateConfig(changes);
  offerUndo('editor', text, async () => {
    if (!isSelected(workspace, name, shared)) throw `"${name}" is no longer the launch in the editor`;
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

/** Writes the selected launch; false when the write failed (the editor then says so). */
async function saveCurrentLaunch(): Promise<boolean> {
  const workspace = currentWorkspace.get();
  const name = currentLaunchName.get();
  const shared = currentLaunchShared.get();
  const config = currentConfig.get();
  if (!workspace || !name) return true;
  const launch = launchKey(workspace, name, shared);
  const expected = seen?.launch === launch ? seen.fingerprint : undefined;
  try {
    const fingerprint = await commands.saveLaunch({ workspace, name, shared }, config, expected);
    if (typeof fingerprint === 'string') seen = { launch, fingerprint };
    if (isSelected(workspace, name, shared)) saveFailure.set(null);
    return true;
  } catch (error) {
    console.error('Failed to save launch:', error);
    if (isSelected(workspace, name, shared)) saveFailure.set(errorText(error));
    return false;
  }
}

function isSelected(workspace: string, name: string, shared: boolean): boolean {
  return (
    currentWorkspace.get() === workspace && currentLaunchName.get() === name && currentLaunchShared.get() === shared
  );
}

/** An edit that is not on disk yet: one waiting for its pause, or one whose save failed. */
export function hasPendingEdit(): boolean {
  return saveTimer !== undefined || saveFailure.get() !== null;
}

/**
 * With no edit pending, the launch as it is on disk becomes what the editor holds (a file
 * changed meanwhile is reloaded) and a launch without a file gets one; false when neither could
 * be done, with the reason on view.
 */
export async function adoptDiskVersion(): Promise<boolean> {
  const workspace = currentWorkspace.get();
  const name = currentLaunchName.get();
  const shared = currentLaunchShared.get();
  if (!workspace || !name) return true;
  try {
    const loaded = await commands.readLaunch({ workspace, name, shared });
    if (loaded.fingerprint === '') return await flushSave();
    const launch = launchKey(workspace, name, shared);
    if (seen?.launch === launch && seen.fingerprint === loaded.fingerprint) return true;
    if (hasPendingEdit() || !isSelected(workspace, name, shared)) return false;
    seen = { launch, fingerprint: loaded.fingerprint };
    currentConfig.set(loaded.config);
    launchLoaded.set(launchLoaded.get() + 1);
    return true;
  } catch (error) {
    reportFailure('editor', 'Failed to load launch', error);
    return false;
  }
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
  await commands.saveLaunch({ workspace, name, shared }, freshLaunchConfig());
  await refreshLaunches();
  await selectLaunch(name, shared);
}

export async function cloneLaunch(newName: string): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace) return;
  const shared = currentLaunchShared.get();
  refuseTakenName(newName, shared);
  // The copy is taken before the pending edit is written: both launches get the edits.
  const config = structuredClone(currentConfig.get());
  await savePendingEdit();
  await commands.saveLaunch({ workspace, name: newName, shared }, config);
  await refreshLaunches();
  await selectLaunch(newName, shared);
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
    await refreshLaunches();
    await selectLaunch(newName, shared);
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
    await refreshLaunches();
    await selectLaunch(name, shared);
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
    if (isSelected(workspace, name, toShared)) currentLaunchShared.set(fromShared);
    await refreshLaunches();
  });
}

/** The selected launch's file: its path, or null while it has none (or cannot be reached). */
export async function selectedLaunchFile(): Promise<string | null> {
  const workspace = currentWorkspace.get();
  const name = currentLaunchName.get();
  if (!workspace || !name) return null;
  return commands.launchFileLocation({ workspace, name, shared: currentLaunchShared.get() }).catch(() => null);
}

/** Whether git keeps the selected launch's file out of commits; a shared one is meant to be in. */
export async function selectedLaunchIgnoredByGit(): Promise<boolean> {
  const workspace = currentWorkspace.get();
  const name = currentLaunchName.get();
  if (!workspace || !name || currentLaunchShared.get()) return true;
  return commands.localLaunchIgnored({ workspace, name, shared: false }).catch(() => true);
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
