// The record a new launch starts from: the backend's, for a launch that has no file
// (commands.gen.ts). The browser tests check it against pondrel-serve too.

import { launchDefaults } from './commands.gen';
import type { LaunchConfig } from './types';

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object') {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value;
}

/** The page's default record; frozen, so compare against it but copy it with `freshLaunchConfig`. */
export const defaultLaunchConfig: Readonly<LaunchConfig> = deepFreeze(structuredClone(launchDefaults));

/** A new, mutable copy of the default record. */
export function freshLaunchConfig(): LaunchConfig {
  return structuredClone(launchDefaults);
}
