import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  CLEARED_MESSAGE,
  clearCache,
  commandLine,
  engineLabel,
  isRunShortcut,
  runAgain,
  runLaunch,
  runTooltip,
  workspaceHolding,
  type ActionServices,
} from './launchActions';
import type { RunQuestion } from './launchReview';
import { backendOver, type CommandName } from './commands';
import { ALREADY_RUNNING } from './commands.gen';
import { runTime } from './runHistory';
import { freshLaunchConfig } from './launchDefaults';
import { resetServices, useServices } from './services';
import { pondrelVersion } from './status';
import { currentConfig, currentLaunchName, currentWorkspace, launchList, workspaceList } from './stores';
import type { RunEntry } from './types';
import { runEntry } from './testing/runEntry';
import { FakeDialogs } from './testing/fakeDialogs';
import { resetPageState } from './testing/pageState';

const SCRIPT = '/opt/pondrel/pondrel.sh';
const NOT_FOUND = 'Could not find pondrel launcher script';

// A backend of canned answers that records, in order, every command, the save flush and the
// questions asked.
function fakeServices(
  given: Partial<
    Record<CommandName, { ok: unknown } | { fail: string } | { each: (args?: Record<string, unknown>) => unknown }>
  >,
  saves = true,
  approves = true,
  dialog: {
    confirm?: boolean;
    picked?: string | null;
    pending?: boolean;
    failure?: string | null;
    conflict?: 'reload' | 'keep' | 'cancel';
  } = {},
) {
  const calls: { command: string; args?: Record<string, unknown> }[] = [];
  const dialogs = new FakeDialogs();
  dialogs.confirms = dialog.confirm ?? false;
  const asked: RunQuestion[] = [];
  const answers = { review_launch: { ok: APPROVED }, check_launch: { ok: [] }, ...given };
  useServices({
    backend: backendOver(async (command, args) => {
      calls.push({ command, args });
      const answer = answers[command];
      if (!answer) throw `unexpected command ${command}`;
      if ('fail' in answer) throw answer.fail;
      if ('each' in answer) return answer.each(args);
      return answer.ok;
    }),
    dialogs,
  });
  const services: ActionServices = {
    hasPendingEdit: () => dialog.pending ?? true,
    flushSave: async () => {
      calls.push({ command: 'flushSave' });
      return saves;
    },
    saveFailure: () => dialog.failure ?? null,
    adoptDiskVersion: async () => {
      calls.push({ command: 'adoptDiskVersion' });
      return true;
    },
    askConflict: async (name) => {
      calls.push({ command: 'askConflict', args: { name } });
      return dialog.conflict ?? 'cancel';
    },
    reloadLaunch: async () => {
      calls.push({ command: 'reloadLaunch' });
    },
    keepMine: async () => {
      calls.push({ command: 'keepMine' });
      return true;
    },
    askToRun: async (question) => {
      asked.push(question);
      calls.push({ command: 'askToRun', args: { name: question.name, state: question.state } });
      return approves;
    },
    pickLauncher: async () => {
      calls.push({ command: 'pickLauncher' });
      return dialog.picked ?? null;
    },
  };
  return { services, calls, alerts: dialogs.told, copyable: dialogs.copyable, questions: dialogs.questions, asked };
}

const edited = { ...freshLaunchConfig(), agent: 'claude', memory: '8g' };
const fileReview = (state: 'approved' | 'changed' | 'new', shared = false) => ({
  shared,
  path: `/home/u/proj/${shared ? 'shared' : 'local'}/dev.conf`,
  state,
  current: edited,
  previous: state === 'changed' ? freshLaunchConfig() : null,
  fingerprint: shared ? 'f2' : 'f1',
  lines: [],
  linesLeftOut: 0,
  lineEndingsOnly: false,
  findings: [],
  checks: [],
});
const APPROVED = { state: 'approved', files: [fileReview('approved')], reads: [] };
const REVIEW = { workspace: '/home/u/proj', name: 'dev', shared: false };
const CHECK = { command: 'check_launch', args: { ref: REVIEW, config: edited } };
const RUN = { scriptPath: SCRIPT, workspace: '/home/u/proj', launchName: 'dev', config: edited };

beforeEach(() => {
  currentWorkspace.set('/home/u/proj');
  currentLaunchName.set('dev');
  currentConfig.set(edited);
});
afterEach(() => {
  resetPageState();
  resetServices();
});

describe('runLaunch', () => {
  it.each([false, true])('rebuild %s: saves first, then runs the edited launch', async (rebuild) => {
    const { services, calls, alerts } = fakeServices({
      get_pondrel_script_path: { ok: SCRIPT },
      run_in_terminal: { ok: 'xterm' },
    });
    expect(await runLaunch(rebuild, services)).toBe(rebuild ? 'Rebuilding dev in xterm' : 'Started dev in xterm');
    expect(calls).toEqual([
      { command: 'flushSave' },
      { command: 'review_launch', args: REVIEW },
      CHECK,
      { command: 'get_pondrel_script_path', args: undefined },
      { command: 'run_in_terminal', args: { ...RUN, shared: false, rebuild } },
    ]);
    expect(alerts).toEqual([]);
  });

  // Without a terminal, the command line is offered for the clipboard.
  const noTerminal = 'No terminal emulator found: TERMINAL names "kitty", which is not installed';
  it.each([
    { failing: 'check_launch', error: 'Permission denied (os error 13)', commands: 3, copy: undefined },
    { failing: 'get_pondrel_script_path', error: NOT_FOUND, commands: 4, copy: undefined },
    { failing: 'run_in_terminal', error: 'Permission denied (os error 13)', commands: 5, copy: undefined },
    { failing: 'run_in_terminal', error: noTerminal, commands: 6, copy: 'the line' },
  ])('a failing $failing alerts "Failed to launch: …"', async ({ failing, error, commands, copy }) => {
    const { services, calls, alerts, copyable } = fakeServices({
      get_pondrel_script_path: { ok: SCRIPT },
      run_in_terminal: { ok: null },
      build_command_line: { ok: 'the line' },
      [failing]: { fail: error },
    });
    await runLaunch(false, services);
    expect(calls).toHaveLength(commands);
    expect(alerts).toEqual([`Failed to launch: ${error}`]);
    expect(copyable).toEqual([copy]);
  });

  // A run of the launch not ended yet: the user is asked, and only "Start another" starts one.
  it.each([
    { another: false, started: null, starts: 1 },
    { another: true, started: 'Started dev in xterm', starts: 2 },
  ])('a launch already running starts another only when asked to ($another)', async ({ another, started, starts }) => {
    const { services, calls, questions, alerts } = fakeServices(
      {
        get_pondrel_script_path: { ok: SCRIPT },
        list_runs: { ok: [runEntry({ id: 'b2' }), runEntry({ id: 'a1', terminal: 'kitty', time: 0 })] },
        run_in_terminal: {
          each: (args) => {
            if (!args?.another) throw `${ALREADY_RUNNING}a1`;
            return 'xterm';
          },
        },
      },
      true,
      true,
      { confirm: another },
    );
    expect(await runLaunch(false, services)).toBe(started);
    expect(questions).toEqual([`dev is already running in kitty since ${runTime(0)}.`]);
    const runs = calls.filter((call) => call.command === 'run_in_terminal').map((call) => call.args?.another);
    expect(runs).toEqual([undefined, true].slice(0, starts));
    expect(alerts).toEqual([]);
  });

  it.each([
    { approves: true, after: ['get_pondrel_script_path', 'run_in_terminal'] },
    { approves: false, after: [] },
  ])('a changed launch is shown first and runs only once approved ($approves)', async ({ approves, after }) => {
    const review = { state: 'changed', files: [fileReview('changed')], reads: [] };
    const { services, calls } = fakeServices(
      { review_launch: { ok: review }, get_pondrel_script_path: { ok: SCRIPT }, run_in_terminal: { ok: null } },
      true,
      approves,
    );
    await runLaunch(false, services);
    expect(calls.slice(0, 4)).toEqual([
      { command: 'flushSave' },
      { command: 'review_launch', args: REVIEW },
      CHECK,
      { command: 'askToRun', args: { name: 'dev', state: 'changed' } },
    ]);
    expect(calls.slice(4).map((call) => call.command)).toEqual(after);
    // The backend records the approval only as the launcher starts: nothing is approved before.
    if (approves) expect(calls[5]?.args).toEqual({ ...RUN, shared: false, rebuild: false, approve: ['f1'] });
  });

  it('a same-name file in the other scope is asked about and approved with the run', async () => {
    const review = { state: 'new', files: [fileReview('approved'), fileReview('new', true)], reads: [] };
    const { services, calls, asked } = fakeServices({
      review_launch: { ok: review },
      get_pondrel_script_path: { ok: SCRIPT },
      run_in_terminal: { ok: 'xterm' },
    });
    await runLaunch(false, services);
    expect(asked.map((question) => question.files.map((file) => file.shared))).toEqual([[true]]);
    expect(calls.at(-1)?.args).toEqual({ ...RUN, shared: false, rebuild: false, approve: ['f2'] });
  });

  it('a planted profile folder is asked about and approved with the run', async () => {
    const read = { kind: 'profile folder', path: '/home/u/proj/.pondrel/config.dev', state: 'new', fingerprint: 'f3' };
    const review = { state: 'new', files: [fileReview('approved')], reads: [{ ...read, lines: [], linesLeftOut: 0 }] };
    const { services, calls, asked } = fakeServices({
      review_launch: { ok: review },
      get_pondrel_script_path: { ok: SCRIPT },
      run_in_terminal: { ok: 'xterm' },
    });
    await runLaunch(false, services);
    expect(asked.map((question) => question.reads.map((item) => item.path))).toEqual([[read.path]]);
    expect(calls.at(-1)?.args).toEqual({ ...RUN, shared: false, rebuild: false, approve: ['f3'] });
  });

  it('starts nothing when the launch file cannot be written', async () => {
    const { services, calls, alerts } = fakeServices({ get_pondrel_script_path: { ok: SCRIPT } }, false);
    await runLaunch(false, services);
    // The editor already shows why ("Not saved"); the launcher would read a stale file.
    expect(calls).toEqual([{ command: 'flushSave' }]);
    expect(alerts).toEqual([]);
  });

  it('with nothing pending, the file on disk is taken as it is, not written over', async () => {
    const { services, calls } = fakeServices(
      { get_pondrel_script_path: { ok: SCRIPT }, run_in_terminal: { ok: 'xterm' } },
      true,
      true,
      { pending: false },
    );
    await runLaunch(false, services);
    expect(calls.slice(0, 2).map((call) => call.command)).toEqual(['adoptDiskVersion', 'review_launch']);
  });

  it.each([
    { conflict: 'cancel' as const, then: [], runs: false },
    { conflict: 'reload' as const, then: ['reloadLaunch'], runs: true },
    { conflict: 'keep' as const, then: ['keepMine'], runs: true },
  ])('a file changed on disk under a pending edit asks first: $conflict', async ({ conflict, then, runs }) => {
    const { services, calls } = fakeServices(
      { get_pondrel_script_path: { ok: SCRIPT }, run_in_terminal: { ok: 'xterm' } },
      false,
      true,
      { failure: 'Changed on disk', conflict },
    );
    await runLaunch(false, services);
    const sent = calls.map((call) => call.command);
    expect(sent.slice(0, 2 + then.length)).toEqual(['flushSave', 'askConflict', ...then]);
    expect(sent.includes('run_in_terminal')).toBe(runs);
  });

  it.each([
    { answer: false, runs: false },
    { answer: true, runs: true },
  ])('with errors it asks in the one dialog, and runs only when told to ($answer)', async ({ answer, runs }) => {
    const findings = [
      { field: 'bind', index: null, level: 'warning', message: 'Bind 0.0.0.0 exposes every port.' },
      { field: 'ports', index: 0, level: 'error', message: 'Host port 8080 is already in use.' },
    ];
    const { services, calls, questions, asked } = fakeServices(
      { check_launch: { ok: findings }, get_pondrel_script_path: { ok: SCRIPT }, run_in_terminal: { ok: 'xterm' } },
      true,
      answer,
    );
    await runLaunch(false, services);
    expect(questions).toEqual([]);
    expect(asked.map((question) => question.findings.map((finding) => finding.level))).toEqual([['error', 'warning']]);
    expect(calls.map((call) => call.command).includes('run_in_terminal')).toBe(runs);
  });

  it('with warnings alone it runs without asking', async () => {
    const { services, calls, asked } = fakeServices({
      check_launch: { ok: [{ field: 'bind', index: null, level: 'warning', message: 'Exposed.' }] },
      get_pondrel_script_path: { ok: SCRIPT },
      run_in_terminal: { ok: 'xterm' },
    });
    await runLaunch(false, services);
    expect(asked).toEqual([]);
    expect(calls.at(-1)?.command).toBe('run_in_terminal');
  });
});

describe('runAgain', () => {
  const entry = (launch: string, scope: 'local' | 'shared', rebuild: boolean): RunEntry =>
    runEntry(
      { time: 1, workspace: '/home/u/proj', launch, scope, rebuild },
      { state: 'ended', exitStatus: 0, endTime: 2 },
    );

  // Another launch is selected first (its file read), and every run goes through the review.
  it.each([
    { what: 'the selected launch', run: entry('dev', 'local', true), first: [] as string[], name: 'dev' },
    { what: 'another launch', run: entry('web', 'shared', false), first: ['read_launch'], name: 'web' },
  ])('$what runs through the usual checks', async ({ run, first, name }) => {
    launchList.set([
      { name: 'dev', shared: false },
      { name: 'web', shared: true },
    ]);
    const { services, calls, alerts } = fakeServices({
      read_launch: { ok: { config: edited, fingerprint: 'f9' } },
      get_pondrel_script_path: { ok: SCRIPT },
      run_in_terminal: { ok: 'xterm' },
    });
    expect(await runAgain(run, services)).toBe(`${run.run.rebuild ? 'Rebuilding' : 'Started'} ${name} in xterm`);
    const sent = calls.map((call) => call.command);
    expect(sent.slice(0, first.length)).toEqual(first);
    expect(sent).toContain('review_launch');
    expect(calls.at(-1)?.args).toMatchObject({
      launchName: name,
      shared: run.run.scope === 'shared',
      rebuild: run.run.rebuild,
    });
    expect(alerts).toEqual([]);
  });

  it('a launch that is gone is told, and nothing is sent', async () => {
    launchList.set([{ name: 'dev', shared: false }]);
    const { services, calls, alerts } = fakeServices({});
    expect(await runAgain(entry('old', 'local', false), services)).toBeNull();
    expect(calls).toEqual([]);
    expect(alerts).toEqual(['Failed to launch: The local launch "old" no longer exists.']);
  });
});

describe('a launcher not found', () => {
  const notFound = `${NOT_FOUND} (pondrel.sh or pondrel.ps1) in /opt/bin, /opt, /home/u/.pondrel`;
  it.each([
    { what: 'declined', confirm: false, picked: null, runs: false, asks: ['pickLauncher'] },
    { what: 'picker cancelled', confirm: true, picked: null, runs: false, asks: [] },
    { what: 'chosen', confirm: true, picked: '/opt/x/pondrel.sh', runs: true, asks: [] },
  ])('offers the file picker: $what', async ({ confirm, picked, runs, asks }) => {
    const { services, calls, alerts, questions } = fakeServices(
      {
        get_pondrel_script_path: { fail: notFound },
        set_pondrel_script_path: { ok: '/opt/x/pondrel.sh' },
        get_pondrel_version: { ok: '4.5.6' },
        run_in_terminal: { ok: 'xterm' },
      },
      true,
      true,
      { confirm, picked },
    );
    await runLaunch(false, services);
    expect(questions).toEqual([
      `${notFound}.\n\nThe launcher is the pondrel.sh script that comes with pondrel. Pondrel UI looks for it in the folders above, or uses the one you choose, which it remembers in ~/.pondrel/launcher-script.\n\nChoose the launcher script?`,
    ]);
    const sent = calls.map((call) => call.command);
    for (const absent of asks) expect(sent).not.toContain(absent);
    expect(sent.includes('run_in_terminal')).toBe(runs);
    if (runs) {
      expect(calls.find((call) => call.command === 'set_pondrel_script_path')?.args).toEqual({ path: picked });
      expect(calls.at(-1)?.args?.scriptPath).toBe('/opt/x/pondrel.sh');
      expect(alerts).toEqual([]);
      // The status bar shows the chosen launcher's version at once.
      expect(pondrelVersion.get()).toBe('4.5.6');
    } else {
      expect(alerts).toEqual([`Failed to launch: ${notFound}`]);
    }
  });
});

describe('workspaceHolding', () => {
  it.each([
    { path: '/home/u/proj/tools/pondrel.sh', holder: '/home/u/proj' },
    { path: '/home/u/other/pondrel.sh', holder: '/home/u/other' },
    { path: '/home/u/project2/pondrel.sh', holder: null },
    { path: '/opt/pondrel/pondrel.sh', holder: null },
  ])('$path lies in $holder', ({ path, holder }) => {
    workspaceList.set([{ path: '/home/u/other/', displayName: '' }]);
    expect(workspaceHolding(path)).toBe(holder === '/home/u/other' ? '/home/u/other/' : holder);
  });
});

describe('commandLine', () => {
  it('asks for the line of the record as edited, without saving', async () => {
    const { services, calls } = fakeServices({
      get_pondrel_script_path: { ok: SCRIPT },
      build_command_line: { ok: `${SCRIPT} --path /home/u/proj --launch dev claude` },
    });
    expect(await commandLine(services)).toBe(`${SCRIPT} --path /home/u/proj --launch dev claude`);
    expect(calls.map((call) => call.command)).toEqual(['get_pondrel_script_path', 'build_command_line']);
    expect(calls[1]?.args).toEqual({
      scriptPath: SCRIPT,
      workspace: '/home/u/proj',
      launchName: 'dev',
      config: edited,
    });
  });

  it.each(['get_pondrel_script_path', 'build_command_line'])('a failing %s alerts "Error: …"', async (failing) => {
    const { services, alerts } = fakeServices({
      get_pondrel_script_path: { ok: SCRIPT },
      build_command_line: { ok: 'line' },
      [failing]: { fail: NOT_FOUND },
    });
    expect(await commandLine(services)).toBeNull();
    expect(alerts).toEqual([`Error: ${NOT_FOUND}`]);
  });
});

describe('clearCache', () => {
  it.each([
    { global: false, answer: { ok: 'Removed 3 volumes\n' }, result: { success: 'Removed 3 volumes\n' } },
    { global: true, answer: { ok: '' }, result: { success: CLEARED_MESSAGE } },
    { global: false, answer: { fail: 'Clean failed: no engine\n' }, result: { error: 'Clean failed: no engine\n' } },
  ])('global $global, answer $answer', async ({ global, answer, result }) => {
    const { calls } = fakeServices({ get_pondrel_script_path: { ok: SCRIPT }, run_clean: answer });
    expect(await clearCache(global)).toEqual(result);
    expect(calls[1]).toEqual({
      command: 'run_clean',
      args: { scriptPath: SCRIPT, global, workspace: '/home/u/proj' },
    });
  });

  it('a missing launcher is the error, and no clean is sent', async () => {
    const { calls } = fakeServices({ get_pondrel_script_path: { fail: NOT_FOUND } });
    expect(await clearCache(false)).toEqual({ error: NOT_FOUND });
    expect(calls).toHaveLength(1);
  });
});

describe('labels and the shortcut', () => {
  it.each([
    { key: 'Enter', ctrlKey: true, metaKey: false, runs: true },
    { key: 'Enter', ctrlKey: false, metaKey: true, runs: true },
    { key: 'Enter', ctrlKey: false, metaKey: false, runs: false },
    { key: 'a', ctrlKey: true, metaKey: false, runs: false },
  ])('$key ctrl=$ctrlKey meta=$metaKey runs: $runs', ({ runs, ...event }) => {
    expect(isRunShortcut(event)).toBe(runs);
  });

  it('follow the engine state', () => {
    expect(runTooltip(true)).toBe('Ctrl+Enter');
    expect(runTooltip(false)).toBe('Docker/Podman is not running');
    expect(engineLabel({ running: true, engine: 'podman', version: '5.2.1' })).toBe('podman 5.2.1');
    expect(engineLabel({ running: false, engine: '', version: '' })).toBe('Docker not running');
  });
});
