// The records that cross the bridge: generated from the backend's own in commands.gen.ts.

export type {
  CleanPreview,
  EngineDiagnosis,
  EngineStatus,
  EnvVar,
  FileReview,
  LaunchConfig,
  LaunchFinding,
  LaunchListEntry,
  LaunchReview,
  LineChange,
  LoadedLaunch,
  PortMapping,
  ProfileEntry,
  ReadReview,
  RiskCheck,
  RunEntry,
  RunRecord,
  VolumeMapping,
  WorkspaceEntry,
  WorkspacesFile,
} from './commands.gen';
