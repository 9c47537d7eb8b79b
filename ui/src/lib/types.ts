// The records that cross the bridge, member for member as the backend encodes them.

export interface PortMapping {
  host: string;
  container: string;
}

export interface VolumeMapping {
  source: string;
  dest: string;
  mode: string;
}

export interface EnvVar {
  key: string;
  value: string;
  hidden: boolean;
}

export interface LaunchConfig {
  agent: string;
  agentArgs: string;
  yolo: boolean;
  memory: string;
  cpus: string;
  gpu: string;
  embedDocker: boolean;
  bind: string;
  ports: PortMapping[];
  volumes: VolumeMapping[];
  profiles: string[];
  hostAgentsConfig: string;
  gitAuth: boolean;
  yoloConfig: boolean;
  verbose: boolean;
  skipSandboxWarning: boolean;
  aptPackages: string;
  brewPackages: string;
  snapPackages: string;
  env: EnvVar[];
  langs: string[];
  skipBuild: boolean;
  noCacheVolumes: boolean;
  cacheDirs: string;
  initScript: string;
  logKeep: number;
  /** Setting lines the backend does not know, kept so that a save writes them back; absent: none. */
  unknownLines?: string[];
}

/** A launch as read, with the fingerprint of its file ("" when it has none). */
export interface LoadedLaunch {
  config: LaunchConfig;
  fingerprint: string;
}

/** One changed line of a launch file, old beside new; null where that side has no line. */
export interface LineChange {
  before: string | null;
  after: string | null;
  /** The line carries a hidden value: masked until the user asks to see it. */
  hidden: boolean;
}

/** A launch file against the one this app last wrote or the user last approved. */
export interface FileReview {
  shared: boolean;
  path: string;
  state: 'approved' | 'changed' | 'new';
  current: LaunchConfig;
  /** The approved record, when `state` is "changed". */
  previous: LaunchConfig | null;
  /** Of the file reviewed: Run pins it. */
  fingerprint: string;
  /** The lines that changed; every line of a new file. */
  lines: LineChange[];
  /** Changed lines beyond what the review lists. */
  linesLeftOut: number;
}

/** Every file the launcher may read for a launch's name (both scopes), the one asked for first. */
export interface LaunchReview {
  /** "approved" when every file is. */
  state: 'approved' | 'changed' | 'new';
  files: FileReview[];
}

export interface WorkspaceEntry {
  path: string;
  displayName: string;
}

export interface WorkspacesFile {
  workspaces: WorkspaceEntry[];
  lastUsed: string;
}

export interface LaunchListEntry {
  name: string;
  shared: boolean;
}

export interface ProfileEntry {
  name: string;
  scope: string;
}

export interface EngineStatus {
  running: boolean;
  engine: string;
  version: string;
}

/** Something a launch would get wrong before its container starts (`check_launch`). */
export interface LaunchFinding {
  /** The record's key: "ports", "memory"... */
  field: string;
  /** The row, for list fields. */
  index: number | null;
  level: 'error' | 'warning';
  message: string;
}

/** Why the container engine is or is not usable (`diagnose_engine`). */
export interface EngineDiagnosis {
  state: 'running' | 'podman' | 'no-permission' | 'stopped' | 'not-installed';
  engine: string;
  summary: string;
  /** The command that mends it on this system; empty when nothing is wrong. */
  fix: string;
}
