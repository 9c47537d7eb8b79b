// The page's state and the flows that change it. These flows are the only place where the page
// sends the workspace and launch commands; components read the stores and call the flows.

import * as bridge from './bridge';
import * as commands from './commands';
import { errorText } from './errorText';
import { freshLaunchConfig } from './launchDefaults';
import { notices, reportFailure, resolveNotices } from './notices';
import { engineStatus, pondrelVersion } from './status';
import { Store } from './store';
import type { LaunchConfig, LaunchListEntry, ProfileEntry, WorkspaceEntry } from './types';

// ---------------------------------------------------------------------------------------------
// The window's services the flows depend on, replaceable so that tests can run the flows
// against a fake (the commands are replaced through `commands.useBackend`).

interface PageServices {
  setWindowTitle(title: string): Promise<void>;
}

const realServices: PageServices = {
  setWindowTitle: (title) => bridge.setWindowTitle(title),
};

let services: PageServices = realServices;

/** Replaces some of the services (tests); `resetServices` brings the real ones back. */
export function useServices(replacement: Partial<PageServices>): void {
  services = { ...realServices, ...replacement };
}

export function resetServices(): void {
  services = realServices;
}

// ---------------------------------------------------------------------------------------------
// The stores.

export const workspaceList = new Store<WorkspaceEntry[]>([]);
export const currentWorkspace = new Store<string>('');
export const workspaceDisplayName = new Store<string>('');
export const discoveredProfiles = new Store<ProfileEntry[]>([]);
export const launchList = new Store<LaunchListEntry[]>([]);
export const currentLaunchName = new Store<string>('default');
export const currentLaunchShared = new Store<boolean>(false);
export const currentConfig = new Store<LaunchConfig>(freshLaunchConfig());
/** Counts the loads of the selected launch from disk, for what checks the file anew after each. */
export const launchLoaded = new Store<number>(0);
/** Why the last save of the selected launch failed; null while what is shown is on disk. */
export const saveFailure = new Store<string | null>(null);

const SAVE_DELAY_MS = 500;
const DISPLAY_NAME_DELAY_MS = 500;

let saveTimer: ReturnType<typeof setTimeout> | undefined;
// A rename started by leaving the rename field finishes before the action that left it acts,
// so that the action meets the launch under its new name.
let renaming: Promise<void> | undefined;
// The fingerprint of the selected launch's file as last loaded or saved: a save refuses to
// overwrite a file that changed since (a hand edit, a pull) instead of losing that change unseen.
let seen: { launch: string; fingerprint: string } | undefined;
let pendingDisplayName: { timer: ReturnType<typeof setTimeout>; workspace: string; name: string } | undefined;

/** Puts every store and timer back to its initial state (tests, and nothing else). */
export function resetPageState(): void {
  if (saveTimer !== undefined) clearTimeout(saveTimer);
  saveTimer = undefined;
  if (pendingDisplayName) clearTimeout(pendingDisplayName.timer);
  pendingDisplayName = undefined;
  workspaceList.set([]);
  currentWorkspace.set('');
  workspaceDisplayName.set('');
  discoveredProfiles.set([]);
  launchList.set([]);
  currentLaunchName.set('default');
  currentLaunchShared.set(false);
  currentConfig.set(freshLaunchConfig());
  saveFailure.set(null);
  notices.set([]);
  renaming = undefined;
  seen = undefined;
}

// ---------------------------------------------------------------------------------------------
// Pending edits stay with the launch (and workspace) they were made on: every action that makes
// something else current writes them first.

/** Writes a pending save now; does nothing when none is pending. */
async function savePendingEdit(): Promise<void> {
  if (saveTimer === undefined) return;
  clearTimeout(saveTimer);
  saveTimer = undefined;
  await saveCurrentLaunch();
}

/** Waits for a rename in progress, if any; its failure is reported where it happened. */
export async function renameSettled(): Promise<void> {
  while (renaming) await renaming;
}

/** Starts (or restarts) the pause after which a typed display name is stored. */
export function scheduleWorkspaceDisplayName(name: string): void {
  if (pendingDisplayName) clearTimeout(pendingDisplayName.timer);
  const workspace = currentWorkspace.get();
  const timer = setTimeout(() => {
    pendingDisplayName = undefined;
    void storeDisplayName(workspace, name);
  }, DISPLAY_NAME_DELAY_MS);
  pendingDisplayName = { timer, workspace, name };
}

/** Stores a display name still waiting for its pause now, for the workspace it was typed for. */
export async function applyPendingDisplayName(): Promise<void> {
  const pending = pendingDisplayName;
  if (!pending) return;
  clearTimeout(pending.timer);
  pendingDisplayName = undefined;
  await storeDisplayName(pending.workspace, pending.name);
}

async function storeDisplayName(workspace: string, name: string): Promise<void> {
  // The flows apply a pending name before the workspace changes, so this is the workspace it
  // was typed for; a name that somehow outlived its workspace is dropped rather than misfiled.
  if (workspace !== currentWorkspace.get()) return;
  await setWorkspaceDisplayName(name);
}

/** Both pending rules, in the order the stores need them. */
export async function settlePending(): Promise<void> {
  await renameSettled();
  await applyPendingDisplayName();
  await savePendingEdit();
}

// ---------------------------------------------------------------------------------------------
// Workspaces.

async function initWorkspaces(): Promise<void> {
  try {
    const file = await commands.loadWorkspaces();
    workspaceList.set(file.workspaces ?? []);
    const initial = await commands.getInitialWorkspace();
    if (initial) {
      // Taken by the backend by the same rules as addWorkspace's.
      await settlePending();
      await rememberWorkspace(initial);
      return;
    }
    const lastUsed = file.lastUsed ?? '';
    if (!lastUsed || currentWorkspace.get()) return;
    // A folder that is gone is not made anew by opening it: the next remembered one that
    // exists is opened instead, or none.
    const remembered = new Set([lastUsed, ...workspaceList.get().map((entry) => entry.path)]);
    for (const path of remembered) {
      // A folder that may not be a workspace (the home folder, say) is passed over like a gone one.
      if (await commands.validateWorkspacePath(path).catch(() => false)) {
        await selectWorkspace(path);
        return;
      }
    }
  } catch (error) {
    reportFailure('workspace', 'Failed to load workspaces', error);
  }
}

export async function selectWorkspace(path: string): Promise<void> {
  await settlePending();
  currentWorkspace.set(path);
  const entry = workspaceList.get().find((candidate) => candidate.path === path);
  workspaceDisplayName.set(entry?.displayName ?? '');
  try {
    discoveredProfiles.set(await commands.discoverProfiles(path));
  } catch {
    discoveredProfiles.set([]);
  }
}

/**
 * Opens a folder the user named (Browse, the command line, another start of the app) and
 * remembers it. A folder that is gone, or that may not be a workspace (`/`, the home folder or
 * one holding it), is refused with the reason and nothing is written for it.
 */
export async function addWorkspace(path: string, displayName = ''): Promise<void> {
  await settlePending();
  try {
    if (!(await commands.validateWorkspacePath(path))) {
      reportFailure('workspace', 'Cannot open workspace', `${path}: no such folder`);
      return;
    }
  } catch (error) {
    reportFailure('workspace', 'Cannot open workspace', error);
    return;
  }
  await rememberWorkspace(path, displayName);
}

/** Puts the folder first in the remembered list, stores the list and opens the folder. */
async function rememberWorkspace(path: string, displayName = ''): Promise<void> {
  workspaceList.set([{ path, displayName }, ...workspaceList.get().filter((entry) => entry.path !== path)]);
  await saveWorkspaceList(path);
  await selectWorkspace(path);
}

export async function setWorkspaceDisplayName(name: string): Promise<void> {
  const workspace = currentWorkspace.get();
  workspaceDisplayName.set(name);
  workspaceList.set(
    workspaceList.get().map((entry) => (entry.path === workspace ? { ...entry, displayName: name } : entry)),
  );
  await saveWorkspaceList(workspace);
}

async function saveWorkspaceList(lastUsed: string): Promise<void> {
  try {
    await commands.saveWorkspaces({ workspaces: workspaceList.get(), lastUsed });
    resolveNotices('workspace');
  } catch (error) {
    reportFailure('workspace', 'Failed to save workspaces', error);
  }
}

// ---------------------------------------------------------------------------------------------
// Launches.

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
    const name = currentLaunchName.get();
    const shared = currentLaunchShared.get();
    const chosen = launches.find((entry) => entry.name === name && entry.shared === shared) ?? launches[0];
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
    const loaded = await commands.readLaunch(workspace, name, shared);
    seen = { launch: launchKey(workspace, name, shared), fingerprint: loaded.fingerprint };
    currentConfig.set(loaded.config);
    launchLoaded.set(launchLoaded.get() + 1);
    resolveNotices('editor');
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
    const now = await commands.readLaunch(workspace, name, shared);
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
    const loaded = await commands.readLaunch(workspace, name, shared);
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
    const fingerprint = await commands.saveLaunch(workspace, name, shared, config, expected);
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
    const loaded = await commands.readLaunch(workspace, name, shared);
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
  await commands.saveLaunch(workspace, name, shared, freshLaunchConfig());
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
  await commands.saveLaunch(workspace, newName, shared, config);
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
    await commands.renameLaunch(workspace, oldName, newName, shared);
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

export async function deleteLaunch(): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace || !currentLaunchName.get()) return;
  await savePendingEdit();
  const name = currentLaunchName.get();
  const shared = currentLaunchShared.get();
  await commands.deleteLaunch(workspace, name, shared);
  await refreshLaunches();
}

export async function moveLaunch(toShared: boolean): Promise<void> {
  const workspace = currentWorkspace.get();
  if (!workspace || !currentLaunchName.get()) return;
  await savePendingEdit();
  const name = currentLaunchName.get();
  const fromShared = currentLaunchShared.get();
  await commands.moveLaunch(workspace, name, fromShared, toShared);
  currentLaunchShared.set(toShared);
  await refreshLaunches();
}

// ---------------------------------------------------------------------------------------------
// Window title.

/** The last component of a path, splitting at "/" and at the backslash. */
export function lastPathComponent(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? '';
}

/** "{label}: {launch} - Pondrel", or null while no workspace is current. */
export function windowTitle(workspace: string, displayName: string, launch: string): string | null {
  if (!workspace) return null;
  const label = displayName || lastPathComponent(workspace) || workspace;
  return `${label}: ${launch} - Pondrel`;
}

// Titles are sent one after the other: two in flight at once could arrive in either order and
// leave the window with the older one.
let titleSent: Promise<void> = Promise.resolve();

function updateWindowTitle(): Promise<void> {
  const title = windowTitle(currentWorkspace.get(), workspaceDisplayName.get(), currentLaunchName.get());
  if (title === null) return titleSent;
  titleSent = titleSent.then(async () => {
    try {
      await services.setWindowTitle(title);
    } catch (error) {
      console.error('Failed to set the window title:', error);
    }
  });
  return titleSent;
}

// ---------------------------------------------------------------------------------------------
// Start-up.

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
    try {
      pondrelVersion.set(await commands.getPondrelVersion());
    } catch (error) {
      console.error('Failed to read the launcher version:', error);
    }
    try {
      engineStatus.set(await commands.checkDockerStatus());
    } catch (error) {
      console.error('Failed to check the container engine:', error);
    }
    await initWorkspaces();
    if (currentWorkspace.get()) {
      hooks.workspaceOpened();
      await refreshLaunches();
    }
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
