// Before Run starts a launch whose file changed behind the app's back (an agent in the
// container can write the workspace) or that the app has never seen (a fresh clone), the user
// sees what will run and approves it. The settings that open the container up come first.

import * as commands from './commands';
import { defaultLaunchConfig } from './launchDefaults';
import { Store } from './store';
import type { LaunchConfig, LaunchReview } from './types';

export interface ReviewRow {
  field: string;
  label: string;
  /** The approved value; null for a launch never approved. */
  before: string | null;
  after: string;
  /** Mounts, network exposure, secrets and the agent's own arguments. */
  important: boolean;
}

const LABELS: Record<keyof LaunchConfig, string> = {
  agent: 'Agent',
  agentArgs: 'Agent arguments',
  yolo: 'Yolo',
  memory: 'Memory',
  cpus: 'CPUs',
  gpu: 'GPU',
  embedDocker: 'Embedded Docker',
  bind: 'Bind address',
  ports: 'Ports',
  volumes: 'Volumes',
  profiles: 'Profiles',
  hostAgentsConfig: 'Host agents config',
  gitAuth: 'Git auth',
  yoloConfig: 'Yolo config',
  verbose: 'Verbose',
  skipSandboxWarning: 'Skip sandbox warning',
  aptPackages: 'APT packages',
  brewPackages: 'Brew packages',
  snapPackages: 'Snap packages',
  env: 'Environment',
  langs: 'Languages',
  skipBuild: 'Skip build',
  noCacheVolumes: 'No cache volumes',
  cacheDirs: 'Cache directories',
  initScript: 'Init script',
  logKeep: 'Logs kept',
  unknownLines: 'Other settings',
};

const IMPORTANT = new Set<string>(['volumes', 'bind', 'ports', 'env', 'agentArgs', 'agent', 'yolo', 'unknownLines']);

function shown(field: keyof LaunchConfig, config: LaunchConfig): string {
  switch (field) {
    case 'ports':
      return config.ports.map((port) => `${port.host}:${port.container}`).join('\n');
    case 'volumes':
      return config.volumes.map((volume) => `${volume.source}:${volume.dest}:${volume.mode}`).join('\n');
    case 'env':
      // Hidden values are secrets: their names are what the user needs to check.
      return config.env.map((v) => `${v.key}=${v.hidden ? '(hidden)' : v.value}`).join('\n');
    case 'profiles':
    case 'langs':
      return config[field].join(', ');
    case 'unknownLines':
      return (config.unknownLines ?? []).join('\n');
    default:
      return String(config[field]);
  }
}

/** The changed settings (old and new) of a changed launch, or the settings of a new one. */
export function reviewRows(review: LaunchReview): ReviewRow[] {
  const base = review.previous ?? defaultLaunchConfig;
  const rows: ReviewRow[] = [];
  for (const field of Object.keys(LABELS) as (keyof LaunchConfig)[]) {
    const after = shown(field, review.current);
    const before = shown(field, base);
    if (after === before) continue;
    rows.push({
      field,
      label: LABELS[field],
      before: review.previous ? before : null,
      after,
      important: IMPORTANT.has(field),
    });
  }
  // What opens the container up first.
  return rows.sort((a, b) => Number(b.important) - Number(a.important));
}

/** Whether the selected launch would need approval before it runs: shown as a notice in the editor. */
export const selectedReviewState = new Store<'changed' | 'new' | null>(null);

/** Asks again for the launch selected now; a failure leaves no notice (Run asks again anyway). */
export async function checkSelectedReview(workspace: string, name: string, shared: boolean): Promise<void> {
  if (!workspace) return;
  try {
    const review = await commands.reviewLaunch(workspace, name, shared);
    selectedReviewState.set(review.state === 'approved' ? null : review.state);
  } catch {
    selectedReviewState.set(null);
  }
}

/** The review waiting for the user's answer, shown by the page's review dialog. */
export const pendingReview = new Store<{ name: string; review: LaunchReview; answer(ok: boolean): void } | null>(null);

/** Shows the review and resolves with the user's answer. */
export function askApproval(name: string, review: LaunchReview): Promise<boolean> {
  return new Promise((resolve) => {
    pendingReview.set({
      name,
      review,
      answer(ok) {
        pendingReview.set(null);
        resolve(ok);
      },
    });
  });
}
