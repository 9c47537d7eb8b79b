// The record a new launch starts from. It must equal what the backend loads for a launch that
// has no file, which the browser tests check against pondrel-serve.

import type { LaunchConfig } from './types';

const DEFAULT_LAUNCH_CONFIG: LaunchConfig = {
  agent: 'bash',
  agentArgs: '',
  yolo: false,
  memory: 'auto',
  cpus: 'auto',
  gpu: 'off',
  embedDocker: false,
  bind: '127.0.0.1',
  ports: [],
  volumes: [],
  profiles: [],
  hostAgentsConfig: 'ro',
  gitAuth: false,
  yoloConfig: false,
  verbose: false,
  skipSandboxWarning: false,
  aptPackages: '',
  brewPackages: '',
  snapPackages: '',
  env: [],
  langs: [],
  skipBuild: false,
  noCacheVolumes: false,
  cacheDirs: 'node_modules',
  initScript: '',
  logKeep: 10,
};

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object') {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value;
}

/** The page's default record; frozen, so compare against it but copy it with `freshLaunchConfig`. */
export const defaultLaunchConfig: Readonly<LaunchConfig> = deepFreeze(structuredClone(DEFAULT_LAUNCH_CONFIG));

/** A new, mutable copy of the default record. */
export function freshLaunchConfig(): LaunchConfig {
  return structuredClone(DEFAULT_LAUNCH_CONFIG);
}
