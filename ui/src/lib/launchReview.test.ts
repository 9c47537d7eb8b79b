import { describe, expect, it } from 'vitest';
import { freshLaunchConfig } from './launchDefaults';
import { maskedLine, reviewRows, runQuestion } from './launchReview';
import type { FileReview, LaunchConfig, LaunchFinding, ReadReview, RiskCheck } from './types';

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

describe('runQuestion', () => {
  const approved = { ...file({}, {}), state: 'approved' as const };
  const error: LaunchFinding = { field: 'ports', index: 0, level: 'error', message: 'Port taken.' };
  const warning: LaunchFinding = { field: 'bind', index: null, level: 'warning', message: 'Exposed.' };
  const planted = file({ volumes: [{ source: '/', dest: '/host', mode: 'rw' }] }, null, true, [warning, error]);
  const profile: ReadReview = {
    kind: 'profile folder',
    path: '/w/.pondrel/config.dev',
    state: 'new',
    fingerprint: 'f-profile',
    lines: [],
    linesLeftOut: 0,
    binary: false,
    lineEndingsOnly: false,
  };

  it.each([
    { what: 'approved, no errors: nothing to ask', files: [approved], findings: [warning], asks: null },
    {
      what: 'errors alone are asked about, errors first',
      files: [approved],
      findings: [warning, error],
      asks: { files: [], state: null, findings: [error, warning], errors: 1 },
    },
    {
      what: 'a planted file in the other scope is asked about beside the approved one',
      files: [approved, file({ embedDocker: true }, null, true)],
      findings: [],
      asks: { files: [file({ embedDocker: true }, null, true)], state: 'new', findings: [], errors: 0 },
    },
    {
      what: 'one changed file makes the whole question "changed"',
      files: [file({}, null), file({}, {}, true)],
      findings: [],
      asks: { files: [file({}, null), file({}, {}, true)], state: 'changed', findings: [], errors: 0 },
    },
    {
      what: "a listed file brings its own findings: its errors count, the open launch's still show",
      files: [approved, planted],
      findings: [warning],
      asks: { files: [planted], state: 'new', findings: [warning], errors: 1 },
    },
    {
      what: "the open file's findings show once, under the checks before running",
      files: [file({}, null, false, [error])],
      findings: [error],
      asks: { files: [file({}, null, false, [])], state: 'new', findings: [error], errors: 1 },
    },
  ])('$what', ({ files, findings, asks }) => {
    const question = runQuestion('dev', false, { state: 'approved', files, reads: [] }, findings);
    expect(question).toEqual(asks === null ? null : { name: 'dev', rebuild: false, reads: [], ...asks });
  });

  it('a profile folder or init script not approved is asked about alone', () => {
    const question = runQuestion('dev', false, { state: 'new', files: [approved], reads: [profile] }, []);
    expect(question).toEqual({
      name: 'dev',
      rebuild: false,
      files: [],
      reads: [profile],
      state: 'new',
      findings: [],
      errors: 0,
    });
  });
});
