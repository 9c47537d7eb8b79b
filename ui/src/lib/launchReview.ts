// Before Run starts a launch whose file changed behind the app's back (an agent in the
// container can write the workspace), that the app has never seen (a fresh clone), or that has
// a twin in the other scope the launcher may read instead, the user sees what will run and
// approves it. The settings that open the container up say why they matter.

import { fieldLabels } from './commands.gen';
import { defaultLaunchConfig } from './launchDefaults';
import { Store } from './store';
import type { FileReview, LaunchConfig, LaunchFinding, ReadReview, RunReview } from './types';

export interface ReviewRow {
  /** The record's key; `env:KEY` for one hidden variable. */
  field: string;
  label: string;
  /** The approved value; null for a launch never approved. */
  before: string | null;
  after: string;
  /** Why this setting deserves a look (mounts, network exposure, secrets...); null when it does not. */
  check: string | null;
  /** A hidden value: what `before` and `after` mask, shown only on request. */
  secret: { before: string | null; after: string | null } | null;
}

export const HIDDEN = '(hidden)';

function shown(field: keyof LaunchConfig, config: LaunchConfig): string {
  switch (field) {
    case 'ports':
      return config.ports.map((port) => `${port.host}:${port.container}`).join('\n');
    case 'volumes':
      return config.volumes.map((volume) => `${volume.source}:${volume.dest}:${volume.mode}`).join('\n');
    case 'env':
      // Hidden values are secrets: their names are what the user needs to check.
      return config.env.map((v) => `${v.key}=${v.hidden ? HIDDEN : v.value}`).join('\n');
    case 'profiles':
    case 'langs':
      return config[field].join(', ');
    case 'unknownLines':
      return (config.unknownLines ?? []).join('\n');
    default:
      return String(config[field]);
  }
}

/** One row per hidden variable whose value changed: its own row, since the masked text does not differ. */
function hiddenValueRows(before: LaunchConfig, after: LaunchConfig): ReviewRow[] {
  const keys = new Set([...before.env, ...after.env].filter((v) => v.hidden).map((v) => v.key));
  const rows: ReviewRow[] = [];
  for (const key of keys) {
    const old = before.env.find((v) => v.key === key);
    const now = after.env.find((v) => v.key === key);
    if (!old || !now || old.value === now.value) continue;
    rows.push({
      field: `env:${key}`,
      label: `${key}: hidden value changed`,
      before: HIDDEN,
      after: HIDDEN,
      check: 'passes a secret into the container',
      secret: { before: old.value, after: now.value },
    });
  }
  return rows;
}

/** The changed settings (old and new) of a changed file, or the settings of a new one; each
 * with the file's own reason to look at it, as the backend gave it. */
export function reviewRows(file: Pick<FileReview, 'current' | 'previous' | 'checks'>): ReviewRow[] {
  const reasons = new Map(file.checks.map((check) => [check.field, check.reason]));
  const base = file.previous ?? defaultLaunchConfig;
  const rows: ReviewRow[] = [];
  for (const field of Object.keys(fieldLabels) as (keyof LaunchConfig)[]) {
    const after = shown(field, file.current);
    const before = shown(field, base);
    if (after === before) continue;
    rows.push({
      field,
      label: fieldLabels[field],
      before: file.previous ? before : null,
      after,
      check: reasons.get(field) ?? null,
      secret: null,
    });
  }
  if (file.previous) rows.push(...hiddenValueRows(file.previous, file.current));
  // What opens the container up first.
  return rows.sort((a, b) => Number(b.check !== null) - Number(a.check !== null));
}

/** A line of a launch file as the review shows it: the value of a hidden variable masked. */
export function maskedLine(line: string, hidden: boolean): string {
  if (!hidden) return line;
  const equals = line.indexOf('=');
  return equals < 0 ? HIDDEN : `${line.slice(0, equals + 1)}${HIDDEN}`;
}

/** Which file this is, in the user's words. */
export function fileLabel(file: Pick<FileReview, 'shared'>): string {
  return file.shared ? 'Shared launch file (committed to git)' : 'Local launch file (kept out of git)';
}

/** What another read is, in the user's words. */
export function readLabel(read: Pick<ReadReview, 'kind'>): string {
  switch (read.kind) {
    case 'profile folder':
      return "Profile folder in the workspace (its entries; it takes the place of your own profile's)";
    case 'profile file':
      return 'File of a profile folder in the workspace';
    case 'init script':
      return 'Init script in the workspace (runs as the container starts)';
  }
}

/** Whether the selected launch would need approval before it runs (from its LaunchView): a notice in the editor. */
export const selectedReviewState = new Store<'changed' | 'new' | null>(null);

/**
 * What Run shows before starting, as the backend's prepare_run decided it: the files and reads to
 * approve (each listed file with its own findings), the findings of the launch that runs, and the
 * count of errors among them (the default answer is then Cancel).
 */
export type RunQuestion = RunReview & { name: string; rebuild: boolean };

/** The question waiting for the user's answer, shown by the page's review dialog. */
export const pendingReview = new Store<(RunQuestion & { answer(ok: boolean): void }) | null>(null);

/** Errors first: they are why the launch may fail. */
export function errorsFirst(findings: readonly LaunchFinding[]): LaunchFinding[] {
  return [...findings.filter((f) => f.level === 'error'), ...findings.filter((f) => f.level !== 'error')];
}

/** Shows the question and resolves with the user's answer. */
export function askToRun(question: RunQuestion): Promise<boolean> {
  return new Promise((resolve) => {
    pendingReview.set({
      ...question,
      answer(ok) {
        pendingReview.set(null);
        resolve(ok);
      },
    });
  });
}
