// The Log keep field: a whole number read from the leading digits of the text.

import { defaultLaunchConfig } from './launchDefaults';

// The backend holds the value as an unsigned 32-bit number and refuses a record beyond it,
// which would make every later save of the launch fail.
const MAX_LOG_KEEP = 4294967295;

export function parseLogKeep(text: string): number {
  const read = Number.parseInt(text, 10);
  if (Number.isNaN(read) || read < 1) return defaultLaunchConfig.logKeep;
  return Math.min(read, MAX_LOG_KEEP);
}
