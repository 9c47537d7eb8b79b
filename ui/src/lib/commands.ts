// The backend's commands, one function each: the only place on the page that spells their names
// and argument keys. The backend answering them is the window or pondrel-serve (both through
// `bridge`) or, in the page's tests, a fake; all three are a `Backend`.

import * as bridge from './bridge';
import type { Args } from './bridge';
import { LaunchNotSaved } from './errorText';
import {
  commandNames,
  type LaunchConfig,
  type LaunchListEntry,
  type LaunchRef,
  type Preferences,
  type Signatures,
  type WorkspacesFile,
} from './commands.gen';

export type CommandName = keyof Signatures;
/** A command's arguments (void: none) and its answer. */
export type CommandArgs<K extends CommandName> = Signatures[K][0];
export type CommandAnswer<K extends CommandName> = Signatures[K][1];

/** The backend as the page sees it; a fake that lacks a command fails the type check. */
export type Backend = {
  [K in CommandName]: (args: CommandArgs<K>) => Promise<CommandAnswer<K>>;
};

/** A backend that hands every command to one function; a command without arguments passes none. */
export function backendOver(send: (command: CommandName, ...args: [args?: Args]) => Promise<unknown>): Backend {
  const entries = commandNames.map((name) => [
    name,
    (args?: Args) => (args === undefined ? send(name) : send(name, args)),
  ]);
  return Object.fromEntries(entries) as Backend;
}

const pageBackend = backendOver((command, ...args) => bridge.invoke(command, ...args));
let backend: Backend = pageBackend;

/** Answers the commands with `replacement` (tests); `resetBackend` brings the page's back. */
export function useBackend(replacement: Backend): void {
  backend = replacement;
}

export function resetBackend(): void {
  backend = pageBackend;
}

/** The registry and the workspace start-up opens, with its launches and the launch it opens. */
export const startPage = () => backend.start_page();
/** The workspace's launches and profiles, opened on `prefer` while it is listed (else as the backend chooses). */
export const openWorkspace = (workspace: string, prefer?: LaunchRef) =>
  backend.open_workspace(prefer === undefined ? { workspace } : { workspace, prefer });
/** The launch as the editor shows it, remembered as the one its workspace opens next time. */
export const openLaunch = (ref: LaunchRef) => backend.open_launch({ ref });
/** A launch's record as its file holds it, remembering nothing ("New from…" copies it). */
export const readLaunch = (ref: LaunchRef) => backend.read_launch({ ref });
export const saveWorkspaces = (data: WorkspacesFile) => backend.save_workspaces({ data });
export const validateWorkspacePath = (path: string) => backend.validate_workspace_path({ path });
/**
 * With `expectedFingerprint`, refused with CHANGED_ON_DISK (commands.gen) when the file changed
 * since; answers the launch as written.
 */
/** Rejects with LaunchNotSaved when the backend could not write the launch. */
export const saveLaunch = async (ref: LaunchRef, config: LaunchConfig, expectedFingerprint?: string) => {
  const view = await backend.save_launch(
    expectedFingerprint === undefined ? { ref, config } : { ref, config, expectedFingerprint },
  );
  if (view.notSaved) throw new LaunchNotSaved(view.notSaved, view);
  return view;
};
export const reviewLaunch = (ref: LaunchRef) => backend.review_launch({ ref });
export const deleteLaunch = (ref: LaunchRef) => backend.delete_launch({ ref });
/** Refused with NO_TRASH (commands.gen) where the folder has no trash; answers the undo. */
export const trashLaunch = (ref: LaunchRef) => backend.trash_launch({ ref });
export const restoreLaunch = (undo: string) => backend.restore_launch({ undo });
export const openLaunchFile = (ref: LaunchRef) => backend.open_launch_file({ ref });
export const showLaunchFile = (ref: LaunchRef) => backend.show_launch_file({ ref });
/** The launch keeps its scope. */
export const renameLaunch = (ref: LaunchRef, newName: string) => backend.rename_launch({ ref, newName });
export const moveLaunch = (ref: LaunchRef, toShared: boolean) => backend.move_launch({ ref, toShared });
/** A link in the workspace leading out of it is refused; the answer names the file read. */
export const readEnvFile = (path: string, workspace: string | null) => backend.read_env_file({ path, workspace });
/** Remembers the launcher; the answer warns when it lies inside `workspace` or a remembered one. */
export const setPondrelScriptPath = (path: string, workspace: string) =>
  backend.set_pondrel_script_path({ path, workspace });
export const diagnoseEngine = () => backend.diagnose_engine();
export const getPondrelScriptPath = () => backend.get_pondrel_script_path();
/** The launcher Run would start (path empty: none found), its version and where it was looked for. */
export const getLauncher = () => backend.get_launcher();
export const getPreferences = () => backend.get_preferences();
/** Checked whole before anything is stored; answers what Preferences shows next. */
export const setPreferences = (preferences: Preferences) => backend.set_preferences({ preferences });
/** Opens the terminal as chosen (stored or not) on a test script; answers its name once it ran. */
export const testTerminal = (terminal: string, terminalCommand: string) =>
  backend.test_terminal({ terminal, terminalCommand });
/** `full` asks each engine's `info`; otherwise its socket or `version`, for the polls. */
export const checkDockerStatus = (full: boolean) => backend.check_docker_status({ full });

/** The launch's line as edited (unsaved edits included), with the launcher the backend finds. */
export const buildCommandLine = (ref: LaunchRef, config: LaunchConfig) => backend.build_command_line({ ref, config });
/**
 * What Run asks (the review, the findings, whether to ask at all) and the line the terminal will
 * run, from the files on disk. Refused with LAUNCHER_NOT_FOUND (commands.gen) while there is no launcher.
 */
export const prepareRun = (ref: LaunchRef, rebuild: boolean) => backend.prepare_run({ ref, rebuild });
/**
 * Starts the launch's approved file in a terminal; answers the terminal. Refused with NEEDS_REVIEW
 * (commands.gen) unless every file of the launch is approved or among `approve` (fingerprints the
 * user approved just now), and with ALREADY_RUNNING and the run's id while a run of the launch has
 * not ended, unless `another`.
 */
export const runInTerminal = (ref: LaunchRef, rebuild: boolean, approve?: string[], another = false) =>
  backend.run_in_terminal({
    ref,
    rebuild,
    ...(approve === undefined ? {} : { approve }),
    ...(another ? { another } : {}),
  });
/** The workspace's newest `limit` runs, rebuilds and cleans, newest first, and whether older ones exist. */
export const listRuns = (workspace: string, limit: number) => backend.list_runs({ workspace, limit });
/** A run's launch text as kept (hidden values masked), which listRuns leaves out. */
export const readRunText = (runId: string) => backend.read_run_text({ runId });
/** The commits and files a run changed in its workspace's git work tree, or the reason it cannot say. */
export const runChanges = (runId: string) => backend.run_changes({ runId });
/** Opens in the text editor a file runChanges lists for the run; refused for any other path. */
export const openRunChange = (runId: string, path: string) => backend.open_run_change({ runId, path });
/** A run's kept output from `offset` (bytes) on; `offset` of the answer is where to go on. */
export const readRunLog = (runId: string, offset: number) => backend.read_run_log({ runId, offset });
export const openRunLog = (runId: string) => backend.open_run_log({ runId });
/**
 * Answers the workspace's launches once they differ from `listed` (a launch file added, removed
 * or renamed on disk), else the same list after a while: the caller asks again.
 */
export const watchLaunches = (workspace: string, listed: LaunchListEntry[]) =>
  backend.watch_launches({ workspace, listed });
/**
 * Answers the runs' stamp once it differs from `stamp` (the history, a run's lock or the log of
 * `runId` changed), else the same stamp after a while: the caller asks again.
 */
export const watchRuns = (stamp: string, runId: string | null) => backend.watch_runs({ stamp, runId });
/** The containers that mount the workspace or a folder in it, on every engine that answers. */
export const listAgents = (workspace: string) => backend.list_agents({ workspace });
/** Stops one of them (refused for a container that does not mount the workspace). */
export const stopAgent = (workspace: string, engine: string, id: string) =>
  backend.stop_agent({ workspace, engine, id });
/** What runClean with the same arguments will run, and in which folder ('' for the app's own). */
export const describeClean = (scriptPath: string, global: boolean, workspace: string | null) =>
  backend.describe_clean({ scriptPath, global, workspace });
export const runClean = (scriptPath: string, global: boolean, workspace: string | null) =>
  backend.run_clean({ scriptPath, global, workspace });
/** The manual page this build installs, read into sections: Help where the desktop has no viewer. */
export const readManual = () => backend.read_manual();
/** A past run's launch text as its launch would hold it again, and what that changes; nothing is written. */
export const launchFromRun = (workspace: string, runId: string) => backend.launch_from_run({ workspace, runId });
