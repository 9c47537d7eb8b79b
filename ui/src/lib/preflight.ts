// The launch's pre-flight findings: what the backend's checks say about the launch (ports taken,
// texts the launcher cannot take, risky mounts...). They come with every LaunchView, so each open
// and each save of an edit brings them (launchFlows).

import type { LaunchFinding } from './types';

export { launchFindings } from './launchState';

/** The findings of one field, or of one row of a list field. */
export function findingsFor(findings: readonly LaunchFinding[], field: string, index?: number): LaunchFinding[] {
  return findings.filter((finding) => finding.field === field && (index === undefined || finding.index === index));
}

function count(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

/** "1 error, 2 warnings", or "" when there is nothing. */
export function findingsSummary(findings: readonly LaunchFinding[]): string {
  const errors = findings.filter((finding) => finding.level === 'error').length;
  const warnings = findings.length - errors;
  return [errors ? count(errors, 'error') : '', warnings ? count(warnings, 'warning') : ''].filter(Boolean).join(', ');
}
