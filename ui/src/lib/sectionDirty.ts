// When a folding section shows its dot: some field it holds differs from the default record.
import { defaultLaunchConfig } from './launchDefaults';
import type { LaunchConfig } from './types';

export type FoldingSection =
  | 'languages'
  | 'dockerCaching'
  | 'network'
  | 'volumes'
  | 'profiles'
  | 'configuration'
  | 'packages'
  | 'environment'
  | 'advanced';

const d = defaultLaunchConfig;

export const sectionDirty: Readonly<Record<FoldingSection, (config: LaunchConfig) => boolean>> = {
  languages: (c) => c.langs.length > 0,
  dockerCaching: (c) => c.embedDocker || c.noCacheVolumes || c.cacheDirs !== d.cacheDirs,
  network: (c) => c.ports.length > 0 || c.bind !== d.bind,
  volumes: (c) => c.volumes.length > 0,
  // Also for names that were not discovered and so have no box.
  profiles: (c) => c.profiles.length > 0,
  configuration: (c) => c.hostAgentsConfig !== d.hostAgentsConfig || c.gitAuth || c.yoloConfig || c.skipSandboxWarning,
  packages: (c) => c.aptPackages !== '' || c.brewPackages !== '' || c.snapPackages !== '',
  environment: (c) => c.env.length > 0,
  advanced: (c) => c.verbose || c.skipBuild || c.logKeep !== d.logKeep || c.initScript !== '',
};
