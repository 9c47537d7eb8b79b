// Where each pre-flight finding belongs in the editor: the field it is about (for its marks and
// its focus), the section holding that field, and the order in which findings are listed.
import type { FoldingSection } from './sectionDirty';
import type { LaunchFinding } from './types';

/** The section of each field the checks look at; null for the always-open Resources. */
const sectionOf: Record<string, { title: string; folding: FoldingSection | null }> = {
  agent: { title: 'Agent & Command', folding: null },
  agentArgs: { title: 'Agent & Command', folding: null },
  memory: { title: 'Resources', folding: null },
  gpu: { title: 'Resources', folding: null },
  langs: { title: 'Languages', folding: 'languages' },
  unknownLines: { title: 'Launch file', folding: null },
  cpus: { title: 'Resources', folding: null },
  bind: { title: 'Network', folding: 'network' },
  ports: { title: 'Network', folding: 'network' },
  volumes: { title: 'Volumes', folding: 'volumes' },
  env: { title: 'Environment Variables', folding: 'environment' },
  launcher: { title: 'Launcher', folding: null },
};

export function sectionTitle(field: string): string {
  return sectionOf[field]?.title ?? field;
}

export function foldingSectionOf(field: string): FoldingSection | null {
  return sectionOf[field]?.folding ?? null;
}

/** What names the field (or the first field of a list row) in the page: `data-finding`. */
export function fieldKey(field: string, index?: number | null): string {
  return index === undefined || index === null ? field : `${field}-${index}`;
}

/** The id of the findings shown under a field, which the field is described by. */
export function findingsId(field: string, index?: number | null): string {
  return `findings-${fieldKey(field, index)}`;
}

/** Errors before warnings, each kind in the checks' order. */
export function errorsFirst(findings: readonly LaunchFinding[]): LaunchFinding[] {
  return [...findings].sort((a, b) => Number(a.level !== 'error') - Number(b.level !== 'error'));
}

/** The folding sections that hold at least one error. */
export function sectionsWithErrors(findings: readonly LaunchFinding[]): Set<FoldingSection> {
  const sections = new Set<FoldingSection>();
  for (const finding of findings) {
    const folding = foldingSectionOf(finding.field);
    if (finding.level === 'error' && folding) sections.add(folding);
  }
  return sections;
}

/**
 * The attributes of a field with findings: invalid when one is an error, described by them, and
 * named for the summary's click. Fields without findings get only the name.
 */
export function fieldMarks(
  findings: readonly LaunchFinding[],
  field: string,
  index?: number,
): { 'data-finding': string; 'aria-invalid'?: 'true'; 'aria-describedby'?: string } {
  const own = findings.filter((finding) => finding.field === field && (index === undefined || finding.index === index));
  return {
    'data-finding': fieldKey(field, index),
    ...(own.some((finding) => finding.level === 'error') ? { 'aria-invalid': 'true' as const } : {}),
    ...(own.length > 0 ? { 'aria-describedby': findingsId(field, index) } : {}),
  };
}
