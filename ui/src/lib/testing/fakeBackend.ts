// An in-memory backend for the page's flows: the workspace and launch commands over a map of
// launch files, with a log of every call, failures on demand and calls that can be held open.

import type { Args } from '../bridge';
import type { Backend, CommandArgs, CommandName } from '../commands';
import { CHANGED_ON_DISK, NO_TRASH } from '../commands.gen';
import { freshLaunchConfig } from '../launchDefaults';
import { useServices, type PageServices } from '../services';
import type {
  EngineDiagnosis,
  EnvVar,
  FileReview,
  LaunchConfig,
  LaunchFinding,
  LaunchListEntry,
  LaunchReview,
  RunChanges,
  RunEntry,
  RunningAgent,
  WorkspacesFile,
} from '../types';

interface Call {
  command: CommandName;
  args: Args;
}

function key(workspace: string, name: string, shared: boolean): string {
  return `${workspace}|${shared ? 'shared' : 'local'}|${name}`;
}

function byteOrder(a: string, b: string): number {
  const left = new TextEncoder().encode(a);
  const right = new TextEncoder().encode(b);
  for (let i = 0; i < Math.min(left.length, right.length); i++) {
    if (left[i] !== right[i]) return (left[i] ?? 0) - (right[i] ?? 0);
  }
  return left.length - right.length;
}

const FAKE_SCRIPT_PATH = '/opt/pondrel/pondrel.sh';

export class FakeBackend implements Backend {
  calls: Call[] = [];
  titles: string[] = [];
  files = new Map<string, LaunchConfig>();
  registry: WorkspacesFile = { workspaces: [], lastUsed: '' };
  initialWorkspace = '';
  startProblem = '';
  /** Workspace folders that no longer exist. */
  missingFolders = new Set<string>();
  version = '1.2.3';
  /** Commands that fail with the given text. */
  failures = new Map<CommandName, string>();
  #held = new Map<CommandName, { release: () => void; promise: Promise<void> }[]>();

  /** Answers the page's commands and takes its window titles; `others` replaces more (dialogs). */
  install(others: Partial<PageServices> = {}): this {
    useServices({
      backend: this,
      setWindowTitle: async (title) => {
        this.titles.push(title);
      },
      ...others,
    });
    return this;
  }

  /** Puts a launch file on the fake disk. */
  addLaunch(workspace: string, name: string, shared: boolean, config: Partial<LaunchConfig> = {}): void {
    this.files.set(key(workspace, name, shared), { ...freshLaunchConfig(), ...config });
  }

  launch(workspace: string, name: string, shared: boolean): LaunchConfig | undefined {
    return this.files.get(key(workspace, name, shared));
  }

  /** Keeps the next call of a command waiting until the returned function is called. */
  hold(command: CommandName): () => void {
    let release = () => {};
    const promise = new Promise<void>((resolve) => (release = resolve));
    const queue = this.#held.get(command) ?? [];
    queue.push({ release, promise });
    this.#held.set(command, queue);
    return release;
  }

  commands(): CommandName[] {
    return this.calls.map((call) => call.command);
  }

  callsOf(command: CommandName): Args[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  /** Logs the call, waits while it is held, then fails on demand or answers. */
  async #call<T>(command: CommandName, args: object | void, answer: () => T): Promise<T> {
    this.calls.push({ command, args: structuredClone((args ?? {}) as Args) });
    const held = this.#held.get(command)?.shift();
    if (held) await held.promise;
    else await Promise.resolve();
    const failure = this.failures.get(command);
    if (failure !== undefined) throw failure;
    return answer();
  }

  get_pondrel_version() {
    return this.#call('get_pondrel_version', undefined, () => this.version);
  }

  get_pondrel_script_path() {
    return this.#call('get_pondrel_script_path', undefined, () => FAKE_SCRIPT_PATH);
  }

  check_docker_status() {
    return this.#call('check_docker_status', undefined, () => ({
      running: true,
      engine: 'docker',
      version: '27.0',
    }));
  }

  load_workspaces() {
    return this.#call('load_workspaces', undefined, () => structuredClone(this.registry));
  }

  get_initial_workspace() {
    return this.#call('get_initial_workspace', undefined, () => ({
      path: this.initialWorkspace,
      problem: this.startProblem,
    }));
  }

  save_workspaces(args: CommandArgs<'save_workspaces'>) {
    return this.#call('save_workspaces', args, () => {
      this.registry = structuredClone(args.data);
      return null;
    });
  }

  validate_workspace_path(args: CommandArgs<'validate_workspace_path'>) {
    return this.#call('validate_workspace_path', args, () => args.path !== '' && !this.missingFolders.has(args.path));
  }

  discover_profiles(args: CommandArgs<'discover_profiles'>) {
    return this.#call('discover_profiles', args, () => ({
      profiles: [{ name: 'base', scope: 'global' }],
      notShown: 0,
    }));
  }

  list_launches(args: CommandArgs<'list_launches'>) {
    return this.#call('list_launches', args, () => this.list(args.workspace));
  }

  load_launch(args: CommandArgs<'load_launch'>) {
    return this.#call('load_launch', args, () =>
      structuredClone(this.launch(args.ref.workspace, args.ref.name, args.ref.shared) ?? freshLaunchConfig()),
    );
  }

  read_launch(args: CommandArgs<'read_launch'>) {
    return this.#call('read_launch', args, () => {
      const config = this.launch(args.ref.workspace, args.ref.name, args.ref.shared);
      return { config: structuredClone(config ?? freshLaunchConfig()), fingerprint: this.fingerprint(config) };
    });
  }

  save_launch(args: CommandArgs<'save_launch'>) {
    return this.#call('save_launch', args, () => {
      const where = key(args.ref.workspace, args.ref.name, args.ref.shared);
      if (args.expectedFingerprint != null && args.expectedFingerprint !== this.fingerprint(this.files.get(where))) {
        throw CHANGED_ON_DISK;
      }
      this.files.set(where, structuredClone(args.config));
      return args.expectedFingerprint == null ? null : this.fingerprint(args.config);
    });
  }

  /** What review_launch answers for a launch's file; by default every file is approved. */
  reviews = new Map<string, Partial<Omit<FileReview, 'shared' | 'fingerprint'>>>();

  setReview(
    workspace: string,
    name: string,
    shared: boolean,
    review: Partial<Omit<FileReview, 'shared' | 'fingerprint'>>,
  ): void {
    this.reviews.set(key(workspace, name, shared), review);
  }

  review_launch(args: CommandArgs<'review_launch'>) {
    return this.#call('review_launch', args, () => {
      const files: FileReview[] = [];
      for (const shared of [args.shared, !args.shared]) {
        const current = this.launch(args.workspace, args.name, shared);
        if (!current) continue;
        files.push({
          shared,
          path: `${args.workspace}/${key(args.workspace, args.name, shared)}`,
          state: 'approved',
          current: structuredClone(current),
          previous: null,
          lines: [],
          linesLeftOut: 0,
          lineEndingsOnly: false,
          findings: shared === args.shared ? structuredClone(this.findings) : [],
          checks: [],
          ...this.reviews.get(key(args.workspace, args.name, shared)),
          fingerprint: this.fingerprint(current),
        });
      }
      const open = files.filter((file) => file.state !== 'approved');
      const state = open.length === 0 ? 'approved' : open.some((file) => file.state === 'changed') ? 'changed' : 'new';
      return { state, files, reads: [] } as LaunchReview;
    });
  }

  /** The record's JSON stands in for the file's text. */
  fingerprint(config: LaunchConfig | undefined): string {
    return config ? JSON.stringify(config) : '';
  }

  delete_launch(args: CommandArgs<'delete_launch'>) {
    return this.#call('delete_launch', args, () => {
      this.files.delete(key(args.ref.workspace, args.ref.name, args.ref.shared));
      return null;
    });
  }

  /** Launches in the fake trash, by undo token. */
  trash = new Map<string, { key: string; config: LaunchConfig }>();
  /** False: the fake disk has no trash, as a file system without one. */
  hasTrash = true;

  trash_launch(args: CommandArgs<'trash_launch'>) {
    return this.#call('trash_launch', args, () => {
      const { workspace, name, shared } = args.ref;
      const fileKey = key(workspace, name, shared);
      const config = this.files.get(fileKey);
      if (!config) throw `${name}.conf does not exist`;
      if (!this.hasTrash) throw `${NO_TRASH}: Trashing on system internal mounts is not supported`;
      const undo = `undo-${this.trash.size + 1}`;
      this.trash.set(undo, { key: fileKey, config });
      this.files.delete(fileKey);
      return { undo };
    });
  }

  restore_launch(args: CommandArgs<'restore_launch'>) {
    return this.#call('restore_launch', args, () => {
      const trashed = this.trash.get(args.undo);
      if (!trashed) throw 'Nothing to undo: the deleted launch is no longer kept';
      if (this.files.has(trashed.key)) throw 'A launch file has appeared meanwhile; the deleted one stays in the trash';
      this.files.set(trashed.key, trashed.config);
      this.trash.delete(args.undo);
      return null;
    });
  }

  launch_file_location(args: CommandArgs<'launch_file_location'>) {
    return this.#call('launch_file_location', args, () => {
      const { workspace, name, shared } = args.ref;
      if (!this.files.has(key(workspace, name, shared))) throw `${name}.conf does not exist`;
      return `${workspace}/.pondrel/${shared ? '' : 'local/'}launches/${name}.conf`;
    });
  }

  /** Local launches, by workspace and name, whose file git tracks or would commit. */
  notIgnoredByGit = new Set<string>();

  local_launch_ignored(args: CommandArgs<'local_launch_ignored'>) {
    return this.#call(
      'local_launch_ignored',
      args,
      () => !this.notIgnoredByGit.has(`${args.ref.workspace}/${args.ref.name}`),
    );
  }

  open_launch_file(args: CommandArgs<'open_launch_file'>) {
    return this.#call('open_launch_file', args, () => null);
  }

  show_launch_file(args: CommandArgs<'show_launch_file'>) {
    return this.#call('show_launch_file', args, () => null);
  }

  rename_launch(args: CommandArgs<'rename_launch'>) {
    return this.#call('rename_launch', args, () =>
      this.relocate(
        args.ref.workspace,
        [args.ref.name, args.ref.shared],
        [args.newName, args.ref.shared],
        `Launch '${args.newName}' already exists`,
      ),
    );
  }

  move_launch(args: CommandArgs<'move_launch'>) {
    return this.#call('move_launch', args, () =>
      this.relocate(
        args.ref.workspace,
        [args.ref.name, args.ref.shared],
        [args.ref.name, args.toShared],
        `Launch '${args.ref.name}' already exists in ${args.toShared ? 'shared' : 'local'} launches`,
      ),
    );
  }

  build_command_line(args: CommandArgs<'build_command_line'>) {
    return this.#call('build_command_line', args, () =>
      [args.scriptPath, '--path', args.workspace, '--launch', args.launchName, args.config.agent].join(' '),
    );
  }

  run_in_terminal(args: CommandArgs<'run_in_terminal'>) {
    return this.#call('run_in_terminal', args, () => {
      for (const shared of [false, true]) {
        if (args.approve?.includes(this.fingerprint(this.launch(args.workspace, args.launchName, shared)))) {
          this.reviews.delete(key(args.workspace, args.launchName, shared));
        }
      }
      return 'xterm';
    });
  }

  describe_clean(args: CommandArgs<'describe_clean'>) {
    return this.#call('describe_clean', args, () => ({
      command: `/usr/bin/bash ${args.scriptPath} ${args.global ? '--clean-global' : '--clean'}`,
      folder: args.global ? '' : (args.workspace ?? ''),
    }));
  }

  run_clean(args: CommandArgs<'run_clean'>) {
    return this.#call('run_clean', args, () => '');
  }

  /** The run history, oldest first, as list_runs reads it; each run's text is as it keeps it. */
  runs: RunEntry[] = [];

  list_runs(args: CommandArgs<'list_runs'>) {
    return this.#call('list_runs', args, () =>
      this.runs
        .filter((entry) => entry.run.workspace === args.workspace)
        .reverse()
        .map(({ run: { text, ...run }, ...entry }) => ({ ...structuredClone(entry), run, hasText: Boolean(text) })),
    );
  }

  read_run_text(args: CommandArgs<'read_run_text'>) {
    return this.#call('read_run_text', args, () => {
      const entry = this.runs.find((each) => each.run.id === args.runId);
      if (!entry) throw 'The run is no longer in the history';
      return entry.run.text ?? '';
    });
  }

  /** What run_changes answers, by run id; a run without one is "No record of the run's start". */
  changes = new Map<string, RunChanges>();

  run_changes(args: CommandArgs<'run_changes'>) {
    return this.#call('run_changes', args, () =>
      structuredClone(
        this.changes.get(args.runId) ?? {
          reason: "No record of the run's start",
          note: '',
          commits: [],
          moreCommits: 0,
          files: [],
          moreFiles: 0,
        },
      ),
    );
  }

  open_run_change(args: CommandArgs<'open_run_change'>) {
    return this.#call('open_run_change', args, () => null);
  }

  /** Kept output by run id (offsets count characters here, not bytes); a run in liveLogs is live. */
  logs = new Map<string, string>();
  liveLogs = new Set<string>();

  read_run_log(args: CommandArgs<'read_run_log'>) {
    return this.#call('read_run_log', args, () => {
      const log = this.logs.get(args.runId);
      const live = this.liveLogs.has(args.runId);
      const spans = (text: string) => (text ? [{ text, fg: null, bg: null, bold: false, underline: false }] : []);
      if (log === undefined) {
        return { kept: false, text: [], pending: [], from: 0, offset: 0, size: 0, live, cut: false };
      }
      const from = args.offset > log.length ? 0 : args.offset;
      const rest = log.slice(from);
      const end = live ? rest.lastIndexOf('\n') + 1 : rest.length;
      const answer = { text: spans(rest.slice(0, end)), pending: spans(rest.slice(end)) };
      return { kept: true, ...answer, from, offset: from + end, size: log.length, live, cut: false };
    });
  }

  open_run_log(args: CommandArgs<'open_run_log'>) {
    return this.#call('open_run_log', args, () => {
      if (!this.logs.has(args.runId)) throw 'No output was kept for this run';
      return null;
    });
  }

  /** The containers list_agents answers for every workspace, and its count of live runs. */
  agents: RunningAgent[] = [];
  liveRuns = 0;

  list_agents(args: CommandArgs<'list_agents'>) {
    return this.#call('list_agents', args, () => ({
      engines: ['podman'],
      agents: structuredClone(this.agents),
      liveRuns: this.liveRuns,
    }));
  }

  stop_agent(args: CommandArgs<'stop_agent'>) {
    return this.#call('stop_agent', args, () => {
      this.agents = this.agents.filter((agent) => agent.id !== args.id);
      return null;
    });
  }

  /** What watch_runs answers; changeRuns moves it on. */
  runsStamp = 's0';
  #runWatches: (() => void)[] = [];

  /** Changes the run history as a run's script would, and wakes the watches waiting on it. */
  changeRuns(change: (runs: RunEntry[]) => void): void {
    change(this.runs);
    this.runsStamp = `s${Number(this.runsStamp.slice(1)) + 1}`;
    for (const wake of this.#runWatches.splice(0)) wake();
  }

  /** How many watches wait now. */
  get waitingRunWatches(): number {
    return this.#runWatches.length;
  }

  async watch_runs(args: CommandArgs<'watch_runs'>): Promise<string> {
    await this.#call('watch_runs', args, () => null);
    if (args.stamp === this.runsStamp) {
      await new Promise<void>((wake) => this.#runWatches.push(wake));
    }
    return this.runsStamp;
  }

  /** What check_launch finds, whatever the launch. */
  findings: LaunchFinding[] = [];

  check_launch(args: CommandArgs<'check_launch'>) {
    return this.#call('check_launch', args, () => structuredClone(this.findings));
  }

  /** The .env files on the fake disk, by path. */
  envFiles = new Map<string, EnvVar[]>();

  read_env_file(args: CommandArgs<'read_env_file'>) {
    return this.#call('read_env_file', args, () => {
      const variables = this.envFiles.get(args.path);
      if (!variables) throw `${args.path}: No such file or directory (os error 2)`;
      const outsideWorkspace = !args.workspace || !args.path.startsWith(`${args.workspace}/`);
      return { path: args.path, outsideWorkspace, variables: structuredClone(variables) };
    });
  }

  set_pondrel_script_path(args: CommandArgs<'set_pondrel_script_path'>) {
    return this.#call('set_pondrel_script_path', args, () => args.path);
  }

  diagnosis: EngineDiagnosis = { state: 'running', engine: 'docker', summary: 'Docker is running.', fix: '' };

  diagnose_engine() {
    return this.#call('diagnose_engine', undefined, () => structuredClone(this.diagnosis));
  }

  private list(workspace: string): LaunchListEntry[] {
    const entries: LaunchListEntry[] = [];
    for (const fileKey of this.files.keys()) {
      const [owner, scope, ...name] = fileKey.split('|');
      if (owner === workspace) entries.push({ name: name.join('|'), shared: scope === 'shared' });
    }
    // Local before shared for equal names, as the store lists them.
    entries.sort((a, b) => Number(a.shared) - Number(b.shared));
    return entries.sort((a, b) => byteOrder(a.name, b.name));
  }

  private relocate(
    workspace: string,
    [fromName, fromShared]: [string, boolean],
    [toName, toShared]: [string, boolean],
    clash: string,
  ): null {
    const to = key(workspace, toName, toShared);
    if (this.files.has(to)) throw clash;
    const from = key(workspace, fromName, fromShared);
    const config = this.files.get(from);
    if (config) {
      this.files.delete(from);
      this.files.set(to, config);
    }
    return null;
  }
}
