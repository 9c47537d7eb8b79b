import { describe, expect, it } from 'vitest';
import { freshLaunchConfig } from './launchDefaults';
import { maskedLine, reviewRows } from './launchReview';
import type { FileReview, LaunchConfig, LaunchFinding, RiskCheck } from './types';

// What the backend answers as the settings' reasons for a look, for the fields these cases set.
const CHECKS: RiskCheck[] = [
  { field: 'bind', reason: 'publishes on every network interface' },
  { field: 'volumes', reason: 'mounts a host folder read-write' },
  { field: 'agentArgs', reason: "changes the agent's own arguments" },
  { field: 'env', reason: 'passes values into the container' },
  { field: 'unknownLines', reason: 'settings this app does not know; the launcher may act on them' },
  { field: 'embedDocker', reason: 'gives the container a Docker engine' },
  { field: 'gitAuth', reason: 'passes your Git credentials into the container' },
];

function file(
  current: Partial<LaunchConfig>,
  previous: Partial<LaunchConfig> | null,
  shared = false,
  findings: LaunchFinding[] = [],
): FileReview {
  return {
    shared,
    path: `/w/${shared ? 'shared' : 'local'}/dev.conf`,
    state: previous ? 'changed' : 'new',
    current: { ...freshLaunchConfig(), ...current },
    previous: previous ? { ...freshLaunchConfig(), ...previous } : null,
    fingerprint: shared ? 'f-shared' : 'f-local',
    lines: [],
    linesLeftOut: 0,
    lineEndingsOnly: false,
    findings,
    checks: CHECKS,
  };
}

const token = (value: string, hidden = true) => ({ key: 'TOKEN', value, hidden });

describe('reviewRows', () => {
  it.each([
    {
      what: 'a changed launch: only what changed, old beside new, what opens the container first',
      given: file(
        { memory: '16g', volumes: [{ source: '/home/u', dest: '/mnt', mode: 'rw' }], bind: '0.0.0.0' },
        { memory: '8g' },
      ),
      rows: [
        { field: 'bind', before: '127.0.0.1', after: '0.0.0.0', check: 'publishes on every network interface' },
        { field: 'volumes', before: '', after: '/home/u:/mnt:rw', check: 'mounts a host folder read-write' },
        { field: 'memory', before: '8g', after: '16g', check: null },
      ],
    },
    {
      what: 'a new launch: its settings; hidden values stay hidden',
      given: file({ agentArgs: '--dangerous', env: [token('s3cret')], unknownLines: ['shm-size 2g'] }, null),
      rows: [
        { field: 'agentArgs', before: null, after: '--dangerous', check: "changes the agent's own arguments" },
        { field: 'env', before: null, after: 'TOKEN=(hidden)', check: 'passes values into the container' },
        {
          field: 'unknownLines',
          before: null,
          after: 'shm-size 2g',
          check: 'settings this app does not know; the launcher may act on them',
        },
      ],
    },
    {
      what: 'a changed hidden value is a row of its own, though both sides read "(hidden)"',
      given: file({ env: [token('new')] }, { env: [token('old')] }),
      rows: [
        {
          field: 'env:TOKEN',
          before: '(hidden)',
          after: '(hidden)',
          check: 'passes a secret into the container',
        },
      ],
    },
    {
      what: 'a variable hidden behind the user back shows as changed',
      given: file({ env: [token('same')] }, { env: [token('same', false)] }),
      rows: [
        { field: 'env', before: 'TOKEN=same', after: 'TOKEN=(hidden)', check: 'passes values into the container' },
      ],
    },
    {
      what: 'embedded Docker and Git credentials say why they matter',
      given: file({ embedDocker: true, gitAuth: true }, {}),
      rows: [
        { field: 'embedDocker', before: 'false', after: 'true', check: 'gives the container a Docker engine' },
        { field: 'gitAuth', before: 'false', after: 'true', check: 'passes your Git credentials into the container' },
      ],
    },
  ])('$what', ({ given, rows }) => {
    expect(reviewRows(given).map(({ field, before, after, check }) => ({ field, before, after, check }))).toEqual(rows);
  });

  it('keeps what a hidden row masks for the reveal control', () => {
    const [row] = reviewRows(file({ env: [token('new')] }, { env: [token('old')] }));
    expect(row?.secret).toEqual({ before: 'old', after: 'new' });
  });
});

describe('maskedLine', () => {
  it.each([
    { line: 'env TOKEN=abc', hidden: true, shown: 'env TOKEN=(hidden)' },
    { line: 'env TOKEN=abc', hidden: false, shown: 'env TOKEN=abc' },
    { line: 'e TOKEN', hidden: true, shown: '(hidden)' },
  ])('$line hidden=$hidden', ({ line, hidden, shown }) => {
    expect(maskedLine(line, hidden)).toBe(shown);
  });
});
