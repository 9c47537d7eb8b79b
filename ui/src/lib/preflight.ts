// The launch's pre-flight findings: what the backend's checks say about the launch as edited
// (ports taken, texts the launcher cannot take, risky mounts...), asked again a pause after the
// last edit, and for each launch that is selected.

import * as commands from './commands';
import { Store } from './store';
import { currentConfig, currentLaunchName, currentLaunchShared, currentWorkspace } from './stores';
import type { LaunchFinding } from './types';

export const launchFindings = new Store<LaunchFinding[]>([]);

/** The same pause as the save's: the checks see what was just written. */
export const CHECK_DELAY_MS = 500;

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

/** Asks the checks again after every change, until the returned function is called. */
export function startPreflightChecks(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let asked = 0;
  const check = async () => {
    timer = undefined;
    const ask = ++asked;
    const workspace = currentWorkspace.get();
    if (!workspace) {
      launchFindings.set([]);
      return;
    }
    try {
      const findings = await commands.checkLaunch(
        { workspace, name: currentLaunchName.get(), shared: currentLaunchShared.get() },
        currentConfig.get(),
      );
      // An answer for an earlier state of the launch is dropped.
      if (ask === asked) launchFindings.set(findings);
    } catch (error) {
      if (ask === asked) launchFindings.set([]);
      console.error('Failed to check the launch:', error);
    }
  };
  const schedule = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => void check(), CHECK_DELAY_MS);
  };
  const unsubscribers = [
    currentConfig.subscribe(schedule),
    currentWorkspace.subscribe(schedule),
    currentLaunchName.subscribe(schedule),
    currentLaunchShared.subscribe(schedule),
  ];
  return () => {
    if (timer !== undefined) clearTimeout(timer);
    asked++;
    for (const unsubscribe of unsubscribers) unsubscribe();
  };
}
