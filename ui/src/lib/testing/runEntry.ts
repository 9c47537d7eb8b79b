// One run as list_runs answers it: a run of "dev" that is still running, unless told otherwise.

import type { RunEntry, RunRecord } from '../types';

export function runEntry(run: Partial<RunRecord>, rest: Partial<Omit<RunEntry, 'run'>> = {}): RunEntry {
  return {
    run: {
      id: '0123456789abcdef',
      kind: 'run',
      time: 0,
      workspace: '/w',
      launch: 'dev',
      scope: 'local',
      rebuild: false,
      global: false,
      terminal: 'xterm',
      sha256: '',
      command: '',
      commandCut: false,
      textCut: false,
      ...run,
    },
    state: 'running',
    exitStatus: null,
    endTime: null,
    endNotice: null,
    hasText: false,
    ...rest,
  };
}
