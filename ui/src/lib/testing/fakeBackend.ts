// An in-memory backend for the page's flows: the workspace and launch commands over a map of
// launch files, with a log of every call, failures on demand and calls that can be held open.

import type { Args } from '../bridge';
import { freshLaunchConfig, useServices } from '../stores';
import type { LaunchConfig, LaunchListEntry, WorkspacesFile } from '../types';

export interface Call {
  command: string;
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

export class FakeBackend {
  calls: Call[] = [];
  alerts: string[] = [];
  titles: string[] = [];
  files = new Map<string, LaunchConfig>();
  registry: WorkspacesFile = { workspaces: [], lastUsed: '' };
  initialWorkspace = '';
  /** Workspace folders that no longer exist. */
  missingFolders = new Set<string>();
  version = '1.2.3';
  /** Commands that fail with the given text. */
  failures = new Map<string, string>();
  #held = new Map<string, { release: () => void; promise: Promise<void> }[]>();

  install(): this {
    useServices({
      invoke: <T>(command: string, args: Args = {}) => this.invoke(command, args) as Promise<T>,
      alert: (message) => this.alerts.push(message),
      setWindowTitle: async (title) => {
        this.titles.push(title);
      },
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
  hold(command: string): () => void {
    let release = () => {};
    const promise = new Promise<void>((resolve) => (release = resolve));
    const queue = this.#held.get(command) ?? [];
    queue.push({ release, promise });
    this.#held.set(command, queue);
    return release;
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  callsOf(command: string): Args[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  async invoke(command: string, args: Args): Promise<unknown> {
    this.calls.push({ command, args: structuredClone(args) });
    const held = this.#held.get(command)?.shift();
    if (held) await held.promise;
    else await Promise.resolve();
    const failure = this.failures.get(command);
    if (failure !== undefined) throw failure;
    return this.answer(command, args);
  }

  private answer(command: string, args: Args): unknown {
    const workspace = String(args.workspace ?? '');
    switch (command) {
      case 'get_pondrel_version':
        return this.version;
      case 'check_docker_status':
        return { running: true, engine: 'docker', version: '27.0' };
      case 'load_workspaces':
        return structuredClone(this.registry);
      case 'get_initial_workspace':
        return this.initialWorkspace;
      case 'validate_workspace_path':
        return !this.missingFolders.has(String(args.path));
      case 'save_workspaces':
        this.registry = structuredClone(args.data as WorkspacesFile);
        return null;
      case 'discover_profiles':
        return [{ name: 'base', scope: 'global' }];
      case 'list_launches':
        return this.list(workspace);
      case 'load_launch':
        return structuredClone(
          this.launch(workspace, String(args.name), Boolean(args.shared)) ?? freshLaunchConfig(),
        );
      case 'save_launch':
        this.files.set(
          key(workspace, String(args.name), Boolean(args.shared)),
          structuredClone(args.config as LaunchConfig),
        );
        return null;
      case 'delete_launch':
        this.files.delete(key(workspace, String(args.name), Boolean(args.shared)));
        return null;
      case 'rename_launch':
        return this.relocate(
          workspace,
          [String(args.oldName), Boolean(args.shared)],
          [String(args.newName), Boolean(args.shared)],
          `Launch '${String(args.newName)}' already exists`,
        );
      case 'move_launch':
        return this.relocate(
          workspace,
          [String(args.name), Boolean(args.fromShared)],
          [String(args.name), Boolean(args.toShared)],
          `Launch '${String(args.name)}' already exists in ${args.toShared ? 'shared' : 'local'} launches`,
        );
      default:
        throw `unknown command: ${command}`;
    }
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
