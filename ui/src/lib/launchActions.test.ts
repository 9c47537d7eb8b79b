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
  type ActionServices,
} from './launchActions';
import type { RunQuestion } from './launchReview';
import { ALREADY_RUNNING } from './commands.gen';
import { runTime } from './runHistory';
import { freshLaunchConfig } from './launchDefaults';
import { resetServices } from './services';
import { pondrelVersion } from './status';
import { currentConfig, currentLaunchName, currentWorkspace, launchList } from './stores';
import type { FileReview, LaunchView, ReadReview, RunEntry, RunPreparation, RunReview } from './types';
import { runEntry } from './testing/runEntry';
import { FakeDialogs } from './testing/fakeDialogs';
import { FixtureBackend, type Fixtures } from './testing/fixtureBackend';
import { launchView } from './testing/flowFixture';
import { resetPageState } from './testing/pageState';

const SCRIPT = '/opt/pondrel/pondrel.sh';
const NOT_FOUND = 'Could not find pondrel launcher script';
const REF = { workspace: '/home/u/proj', name: 'dev', shared: false };
const LINE = `${SCRIPT} --path /home/u/proj --launch dev claude`;
const edited = { ...freshLaunchConfig(), agent: 'claude', memory: '8g' };

/** What prepare_run answers: by default an approved launch without errors, which asks nothing. */
const prepared = (review: Partial<RunReview> = {}): RunPreparation => ({
  review: { state: 'approved', files: [], reads: [], findings: [], errors: 0, ask: false, ...review },
  commandLine: LINE,
  launch: { ...launchView(REF, edited), fingerprint: 'f1' },
});

// The backend's recorded answers, and the editor's and dialogs' steps: `transcript` lists both in
// the order they happened.
function fakeServices(
  fixtures: Fixtures,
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
  const dialogs = new FakeDialogs();
  dialogs.confirms = dialog.confirm ?? false;
  const backend = new FixtureBackend({ prepare_run: prepared(), ...fixtures }).install({ dialogs });
  const steps: { step: string; at: number }[] = [];
  const step = (name: string) => steps.push({ step: name, at: backend.calls.length });
  const asked: RunQuestion[] = [];
  const adopted: (LaunchView | undefined)[] = [];
  const services: ActionServices = {
    hasPendingEdit: () => dialog.pending ?? true,
    flushSave: async () => {
      step('flushSave');
      return saves;
    },
    saveFailure: () => dialog.failure ?? null,
    adoptDiskVersion: async (known) => {
      step('adoptDiskVersion');
      adopted.push(known);
      return true;
    },
    askConflict: async () => {
      step('askConflict');
      return dialog.conflict ?? 'cancel';
    },
    reloadLaunch: async () => {
      step('reloadLaunch');
    },
    keepMine: async () => {
      step('keepMine');
      return true;
    },
    askToRun: async (question) => {
      asked.push(question);
      step('askToRun');
      return approves;
    },
    pickLauncher: async () => {
      step('pickLauncher');
      return dialog.picked ?? null;
    },
  };
  const transcript = (): string[] => {
    const out: string[] = [];
    let next = 0;
    for (const { step: name, at } of steps) {
      out.push(...backend.commands().slice(next, at), name);
      next = at;
    }
    return [...out, ...backend.commands().slice(next)];
  };
  return {
    services,
    backend,
    transcript,
    adopted,
    alerts: dialogs.told,
    copyable: dialogs.copyable,
    questions: dialogs.questions,
    dialogs,
    asked,
  };
}

const fileReview = (state: 'approved' | 'changed' | 'new', shared = false): FileReview => ({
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
  // Run of an approved launch: the two commands, prepare and start, after the save.
  it.each([false, true])('rebuild %s: saves first, then runs the launch as saved', async (rebuild) => {
    const { services, backend, transcript, alerts } = fakeServices({ run_in_terminal: 'xterm' });
    expect(await runLaunch(rebuild, services)).toBe(rebuild ? 'Rebuilding dev in xterm' : 'Started dev in xterm');
    expect(transcript()).toEqual(['flushSave', 'prepare_run', 'run_in_terminal']);
    expect(backend.callsOf('prepare_run')).toEqual([{ ref: REF, rebuild }]);
    expect(backend.callsOf('run_in_terminal')).toEqual([{ ref: REF, rebuild }]);
    expect(alerts).toEqual([]);
  });

  // Without a terminal, the command line prepare_run gave is offered for the clipboard.
  const noTerminal = 'No terminal emulator found: TERMINAL names "kitty", which is not installed';
  it.each([
    { failing: 'prepare_run' as const, error: 'Permission denied (os error 13)', commands: 1, copy: undefined },
    { failing: 'prepare_run' as const, error: NOT_FOUND, commands: 1, copy: undefined },
    { failing: 'run_in_terminal' as const, error: 'Permission denied (os error 13)', commands: 2, copy: undefined },
    { failing: 'run_in_terminal' as const, error: noTerminal, commands: 2, copy: LINE },
  ])('a failing $failing alerts "Failed to launch: …"', async ({ failing, error, commands, copy }) => {
    const { services, backend, alerts, copyable } = fakeServices({ run_in_terminal: 'xterm' });
    backend.fail(failing, error);
    await runLaunch(false, services);
    expect(backend.calls).toHaveLength(commands);
    expect(alerts).toEqual([`Failed to launch: ${error}`]);
    expect(copyable).toEqual([copy]);
  });

  // A run of the launch not ended yet: the user is asked, and only "Start another" starts one.
  it.each([
    { another: false, started: null, starts: 1 },
    { another: true, started: 'Started dev in xterm', starts: 2 },
  ])('a launch already running starts another only when asked to ($another)', async ({ another, started, starts }) => {
    const { services, backend, questions, alerts } = fakeServices(
      {
        list_runs: { runs: [runEntry({ id: 'b2' }), runEntry({ id: 'a1', terminal: 'kitty', time: 0 })], more: false },
        run_in_terminal: (args) => {
          if (!args.another) throw `${ALREADY_RUNNING}a1`;
          return 'xterm';
        },
      },
      true,
      true,
      { confirm: another },
    );
    expect(await runLaunch(false, services)).toBe(started);
    expect(questions).toEqual([`dev is already running in kitty since ${runTime(0)}.`]);
    expect(backend.callsOf('run_in_terminal').map((args) => args.another)).toEqual([undefined, true].slice(0, starts));
    expect(alerts).toEqual([]);
  });

  it.each([
    { approves: true, after: ['run_in_terminal'] },
    { approves: false, after: [] },
  ])('a changed launch is shown first and runs only once approved ($approves)', async ({ approves, after }) => {
    const { services, backend, transcript, asked } = fakeServices(
      {
        prepare_run: prepared({ state: 'changed', files: [fileReview('changed')], ask: true }),
        run_in_terminal: 'xterm',
      },
      true,
      approves,
    );
    await runLaunch(false, services);
    expect(transcript().slice(0, 3)).toEqual(['flushSave', 'prepare_run', 'askToRun']);
    expect(asked.map(({ name, state }) => ({ name, state }))).toEqual([{ name: 'dev', state: 'changed' }]);
    expect(transcript().slice(3)).toEqual(after);
    // The backend records the approval only as the launcher starts: nothing is approved before.
    if (approves) expect(backend.callsOf('run_in_terminal')).toEqual([{ ref: REF, rebuild: false, approve: ['f1'] }]);
  });

  it('a same-name file in the other scope is asked about and approved with the run', async () => {
    const { services, backend, asked } = fakeServices({
      prepare_run: prepared({ state: 'new', files: [fileReview('new', true)], ask: true }),
      run_in_terminal: 'xterm',
    });
    await runLaunch(false, services);
    expect(asked.map((question) => question.files.map((file) => file.shared))).toEqual([[true]]);
    expect(backend.calls.at(-1)?.args).toEqual({ ref: REF, rebuild: false, approve: ['f2'] });
  });

  it('a planted profile folder is asked about and approved with the run', async () => {
    const read: ReadReview = {
      kind: 'profile folder',
      path: '/home/u/proj/.pondrel/config.dev',
      state: 'new',
      fingerprint: 'f3',
      lines: [],
      linesLeftOut: 0,
      binary: false,
      lineEndingsOnly: false,
    };
    const { services, backend, asked } = fakeServices({
      prepare_run: prepared({ state: 'new', reads: [read], ask: true }),
      run_in_terminal: 'xterm',
    });
    await runLaunch(false, services);
    expect(asked.map((question) => question.reads.map((item) => item.path))).toEqual([[read.path]]);
    expect(backend.calls.at(-1)?.args).toEqual({ ref: REF, rebuild: false, approve: ['f3'] });
  });

  // The editor shows why ("Not saved"), and Run still answers: the file on disk runs only on the
  // user's word, and with no file there the failure is told again.
  const READ_ONLY = 'The folder /home/u/proj/.pondrel/local/launches is read-only: the launch cannot be saved.';
  const unsaved = [
    {
      what: 'declined: nothing starts',
      confirm: false,
      onDisk: 'f1',
      steps: ['flushSave', 'prepare_run'],
      questions: [`${READ_ONLY}\n\nRun "dev" as it is on disk, without the changes made here?`],
      alerts: [],
    },
    {
      what: 'accepted: the file on disk runs',
      confirm: true,
      onDisk: 'f1',
      steps: ['flushSave', 'prepare_run', 'run_in_terminal'],
      questions: [`${READ_ONLY}\n\nRun "dev" as it is on disk, without the changes made here?`],
      alerts: [],
    },
    {
      what: 'no file on disk: told, nothing starts',
      confirm: true,
      onDisk: '',
      steps: ['flushSave', 'prepare_run'],
      questions: [],
      alerts: [`"dev" is not saved: ${READ_ONLY}`],
    },
  ];
  for (const row of unsaved) {
    it(`after a save that failed, Run asks about the file on disk (${row.what})`, async () => {
      const launch = { ...launchView(REF, edited), fingerprint: row.onDisk };
      const { services, transcript, alerts, questions } = fakeServices(
        { prepare_run: { ...prepared(), launch }, run_in_terminal: 'xterm' },
        false,
        true,
        { confirm: row.confirm, failure: READ_ONLY },
      );
      await runLaunch(false, services);
      expect(transcript()).toEqual(row.steps);
      expect(questions).toEqual(row.questions);
      expect(alerts).toEqual(row.alerts);
    });
  }

  // The file as prepare_run read it: no read of its own, so an approved launch still takes two commands.
  it('with nothing pending, the file on disk is taken as it is, not written over', async () => {
    const { services, transcript, adopted } = fakeServices({ run_in_terminal: 'xterm' }, true, true, {
      pending: false,
    });
    await runLaunch(false, services);
    expect(transcript()).toEqual(['prepare_run', 'adoptDiskVersion', 'run_in_terminal']);
    expect(adopted).toEqual([{ ...launchView(REF, edited), fingerprint: 'f1' }]);
  });

  it('with nothing pending and no file yet, the launch is written and prepared again', async () => {
    const { services, transcript } = fakeServices(
      {
        prepare_run: { ...prepared(), launch: { ...launchView(REF, edited), fingerprint: '' } },
        run_in_terminal: 'xterm',
      },
      true,
      true,
      { pending: false },
    );
    await runLaunch(false, services);
    expect(transcript()).toEqual(['prepare_run', 'adoptDiskVersion', 'prepare_run', 'run_in_terminal']);
  });

  it.each([
    { conflict: 'cancel' as const, then: [], runs: false },
    { conflict: 'reload' as const, then: ['reloadLaunch'], runs: true },
    { conflict: 'keep' as const, then: ['keepMine'], runs: true },
  ])('a file changed on disk under a pending edit asks first: $conflict', async ({ conflict, then, runs }) => {
    const { services, transcript } = fakeServices({ run_in_terminal: 'xterm' }, false, true, {
      failure: 'Changed on disk',
      conflict,
    });
    await runLaunch(false, services);
    const sent = transcript();
    expect(sent.slice(0, 2 + then.length)).toEqual(['flushSave', 'askConflict', ...then]);
    expect(sent.includes('run_in_terminal')).toBe(runs);
  });

  // The backend puts errors first and says to ask; the page shows its answer in the one dialog.
  it.each([
    { answer: false, runs: false },
    { answer: true, runs: true },
  ])('with errors it asks in the one dialog, and runs only when told to ($answer)', async ({ answer, runs }) => {
    const findings = [
      { field: 'ports', index: 0, level: 'error' as const, message: 'Host port 8080 is already in use.' },
      { field: 'bind', index: null, level: 'warning' as const, message: 'Bind 0.0.0.0 exposes every port.' },
    ];
    const { services, backend, questions, asked } = fakeServices(
      { prepare_run: prepared({ findings, errors: 1, ask: true }), run_in_terminal: 'xterm' },
      true,
      answer,
    );
    await runLaunch(false, services);
    expect(questions).toEqual([]);
    expect(asked.map((question) => question.findings.map((finding) => finding.level))).toEqual([['error', 'warning']]);
    expect(backend.commands().includes('run_in_terminal')).toBe(runs);
  });

  it('with warnings alone it runs without asking', async () => {
    const { services, backend, asked } = fakeServices({
      prepare_run: prepared({ findings: [{ field: 'bind', index: null, level: 'warning', message: 'Exposed.' }] }),
      run_in_terminal: 'xterm',
    });
    await runLaunch(false, services);
    expect(asked).toEqual([]);
    expect(backend.calls.at(-1)?.command).toBe('run_in_terminal');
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
    { what: 'another launch', run: entry('web', 'shared', false), first: ['open_launch'], name: 'web' },
  ])('$what runs through the usual checks', async ({ run, first, name }) => {
    launchList.set([
      { name: 'dev', shared: false },
      { name: 'web', shared: true },
    ]);
    const { services, backend, alerts } = fakeServices({
      open_launch: ({ ref }) => ({ ...launchView(ref, edited), fingerprint: 'f9' }),
      run_in_terminal: 'xterm',
    });
    expect(await runAgain(run, services)).toBe(`${run.run.rebuild ? 'Rebuilding' : 'Started'} ${name} in xterm`);
    const sent = backend.commands();
    expect(sent.slice(0, first.length)).toEqual(first);
    expect(sent).toContain('prepare_run');
    expect(backend.calls.at(-1)?.args).toMatchObject({
      ref: { name, shared: run.run.scope === 'shared' },
      rebuild: run.run.rebuild,
    });
    expect(alerts).toEqual([]);
  });

  it('a launch that is gone is told, and nothing is sent', async () => {
    launchList.set([{ name: 'dev', shared: false }]);
    const { services, backend, alerts } = fakeServices({});
    expect(await runAgain(entry('old', 'local', false), services)).toBeNull();
    expect(backend.calls).toEqual([]);
    expect(alerts).toEqual(['Failed to launch: The local launch "old" no longer exists.']);
  });
});

describe('a launcher not found', () => {
  const notFound = `${NOT_FOUND} (pondrel.sh or pondrel.ps1) in /opt/bin, /opt, /home/u/.pondrel`;
  // prepare_run finds no launcher until one is chosen.
  const untilChosen = (warning = ''): Fixtures => {
    let chosen = false;
    return {
      prepare_run: () => {
        if (!chosen) throw notFound;
        return prepared();
      },
      set_pondrel_script_path: (args) => {
        chosen = true;
        return { path: args.path, warning };
      },
      get_launcher: {
        path: '/opt/x/pondrel.sh',
        version: '4.5.6',
        chosen: true,
        missing: '',
        searched: '/opt/bin',
        warning: '',
      },
      run_in_terminal: 'xterm',
    };
  };

  it.each([
    { what: 'declined', confirm: false, picked: null, runs: false, asks: ['pickLauncher'] },
    { what: 'picker cancelled', confirm: true, picked: null, runs: false, asks: [] },
    { what: 'chosen', confirm: true, picked: '/opt/x/pondrel.sh', runs: true, asks: [] },
  ])('offers the file picker: $what', async ({ confirm, picked, runs, asks }) => {
    const { services, backend, transcript, alerts, questions } = fakeServices(untilChosen(), true, true, {
      confirm,
      picked,
    });
    await runLaunch(false, services);
    expect(questions).toEqual([
      `${notFound}.\n\nThe launcher is the pondrel.sh script that comes with pondrel. Pondrel UI looks for it in the folders above, or uses the one you choose, which Preferences (Ctrl+,) shows and changes.\n\nChoose the launcher script?`,
    ]);
    const sent = transcript();
    for (const absent of asks) expect(sent).not.toContain(absent);
    expect(sent.includes('run_in_terminal')).toBe(runs);
    if (runs) {
      // Chosen for the workspace at hand, which the backend checks it against.
      expect(backend.callsOf('set_pondrel_script_path')).toEqual([{ path: picked, workspace: '/home/u/proj' }]);
      expect(backend.commands().filter((command) => command === 'prepare_run')).toHaveLength(2);
      expect(alerts).toEqual([]);
      // The status bar shows the chosen launcher's version at once.
      expect(pondrelVersion.get()).toBe('4.5.6');
    } else {
      expect(alerts).toEqual([`Failed to launch: ${notFound}`]);
    }
  });

  // Nothing runs from the warning: it offers another choice, or Cancel.
  it.each([
    { what: 'Cancel', answers: [true, false], picks: ['/home/u/proj/pondrel.sh'], result: null },
    {
      what: 'Choose another launcher',
      answers: [true, true],
      picks: ['/home/u/proj/pondrel.sh', '/opt/x/pondrel.sh'],
      result: 'Started dev in xterm',
    },
  ])('warns about a launcher chosen inside a workspace: $what', async ({ answers, picks, result }) => {
    const warning = 'The launcher /home/u/proj/pondrel.sh lies inside the workspace /home/u/proj: keep it outside.';
    const fixtures = untilChosen();
    fixtures.set_pondrel_script_path = (args) => ({
      path: args.path,
      warning: args.path.startsWith('/home/u/proj/') ? warning : '',
    });
    let chosen = false;
    fixtures.prepare_run = () => {
      if (!chosen) throw notFound;
      return prepared();
    };
    const { services, backend, alerts, questions, dialogs } = fakeServices(fixtures, true, true);
    dialogs.answers = [...answers];
    const queue = [...picks];
    services.pickLauncher = async () => {
      const next = queue.shift() ?? null;
      // The run goes on only with a launcher outside every workspace.
      chosen = next !== null && !next.startsWith('/home/u/proj/');
      return next;
    };
    expect(await runLaunch(false, services)).toBe(result);
    expect(questions[1]).toBe(`${warning}\n\nNothing was started, and this launcher was not remembered.`);
    expect(alerts).toEqual([]);
    expect(backend.callsOf('set_pondrel_script_path').map((call) => call.path)).toEqual(picks);
    expect(backend.commands().includes('run_in_terminal')).toBe(result !== null);
  });
});

describe('commandLine', () => {
  it('asks for the line of the record as edited, without saving', async () => {
    const line = { text: LINE, note: '' };
    const { services, backend, transcript } = fakeServices({ build_command_line: line });
    expect(await commandLine(services)).toEqual(line);
    expect(transcript()).toEqual(['build_command_line']);
    expect(backend.callsOf('build_command_line')).toEqual([{ ref: REF, config: edited }]);
  });

  it.each([NOT_FOUND, 'Permission denied (os error 13)'])(
    'a failing build_command_line alerts "Error: %s"',
    async (error) => {
      const { services, backend, alerts } = fakeServices({});
      backend.fail('build_command_line', error);
      expect(await commandLine(services)).toBeNull();
      expect(alerts).toEqual([`Error: ${error}`]);
    },
  );
});

describe('clearCache', () => {
  it.each([
    { global: false, answer: { ok: 'Removed 3 volumes\n' }, result: { success: 'Removed 3 volumes\n' } },
    { global: true, answer: { ok: '' }, result: { success: CLEARED_MESSAGE } },
    { global: false, answer: { fail: 'Clean failed: no engine\n' }, result: { error: 'Clean failed: no engine\n' } },
  ])('global $global, answer $answer', async ({ global, answer, result }) => {
    const { backend } = fakeServices({ get_pondrel_script_path: SCRIPT });
    if (answer.ok !== undefined) backend.answer('run_clean', answer.ok);
    else backend.fail('run_clean', answer.fail);
    expect(await clearCache(global)).toEqual(result);
    expect(backend.calls[1]).toEqual({
      command: 'run_clean',
      args: { scriptPath: SCRIPT, global, workspace: '/home/u/proj' },
    });
  });

  it('a missing launcher is the error, and no clean is sent', async () => {
    const { backend } = fakeServices({});
    backend.fail('get_pondrel_script_path', NOT_FOUND);
    expect(await clearCache(false)).toEqual({ error: NOT_FOUND });
    expect(backend.calls).toHaveLength(1);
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
    const running = { running: true, engine: 'podman', version: '5.2.1', label: 'podman 5.2.1' };
    const missing = { running: false, engine: '', version: '', label: 'No container engine found' };
    expect(runTooltip(running)).toBe('Ctrl+Enter');
    expect(runTooltip(missing)).toBe('No container engine found');
    expect(engineLabel(running)).toBe('podman 5.2.1');
    expect(engineLabel(missing)).toBe('No container engine found');
    // Before the first answer the engine is neither.
    expect(runTooltip(null)).toBe('Checking container engine…');
    expect(engineLabel(null)).toBe('Checking container engine…');
  });
});
