import { describe, expect, it } from 'vitest';
import { canRunAgain, runStateLabel, runTime, runTitle } from './runHistory';
import { runEntry } from './testing/runEntry';

describe('runStateLabel', () => {
  it.each([
    ['running', null, 'Running'],
    ['ended', 0, 'Ended 0'],
    ['failed', 3, 'Failed 3'],
    ['failed', 130, 'Failed 130'],
    ['refused', null, 'Not started: the launch file changed'],
    ['unstarted', null, 'Not started'],
    ['lost', null, 'Ended – no status'],
  ] as const)('%s with status %s reads "%s"', (state, exitStatus, label) => {
    expect(runStateLabel(runEntry({}, { state, exitStatus }))).toBe(label);
  });
});

describe('runTitle and canRunAgain', () => {
  it.each([
    [{}, 'Run dev (local)', true],
    [{ rebuild: true, scope: 'shared' as const }, 'Rebuild dev (shared)', true],
    [{ kind: 'clean' as const, launch: '', scope: '' as const }, 'Clear Cache', false],
    [{ kind: 'clean' as const, launch: '', scope: '' as const, global: true }, 'Clear Cache (all workspaces)', false],
  ])('%o is "%s"', (run, title, again) => {
    expect(runTitle(runEntry(run))).toBe(title);
    expect(canRunAgain(runEntry(run))).toBe(again);
  });
});

describe('runTime', () => {
  it('shows seconds since the epoch in the given locale', () => {
    // Early 1971 in every time zone.
    expect(runTime(400 * 86400, 'en-GB')).toContain('1971');
  });
});
