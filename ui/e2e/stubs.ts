// Stand-ins for the programs the backend starts: the container engines, a terminal emulator and
// the launcher script (with VERSION.txt beside it, in the temporary HOME's .pondrel folder).
// They record what they were given under $HOME/log, so a test can check the exact arguments that
// reached them. Switches are files under $HOME, because the programs are started by the server
// long after the test set its environment.

import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { chmod, rm } from 'node:fs/promises';
import { join } from 'node:path';
import type { Files, ServeOptions } from './harness';

export const ENGINE_VERSION = '27.3.1';
export const LAUNCHER_VERSION = '2.4.0';
export const ENGINE_HELD = 'engine-held';
const LAUNCHER = '.pondrel/pondrel.sh';

const programs: Files = {
  docker: `#!/bin/sh
while [ -e "$HOME/engine-held" ]; do sleep 0.05; done
[ -e "$HOME/engine-down" ] && { echo 'Cannot connect to the Docker daemon' >&2; exit 1; }
echo '${ENGINE_VERSION}'
`,
  podman: `#!/bin/sh
echo 'podman: no engine here' >&2
exit 125
`,
  // Takes "-e SCRIPT" like the Debian alternative, records it, and runs the script in place of a window.
  'x-terminal-emulator': `#!/bin/sh
mkdir -p "$HOME/log"
printf '%s\\n' "$@" > "$HOME/log/terminal.args"
echo start >> "$HOME/log/terminal.starts"
[ "$1" = "-e" ] && shift
exec "$@"
`,
};

// A run records its arguments and the launch file it would read (local launches); a clean
// prints what it was asked, or fails when told to.
const launcher = `#!/bin/bash
mkdir -p "$HOME/log"
case " $* " in
  *" --clean "*|*" --clean-global "*)
    if [ -e "$HOME/clean-fails" ]; then echo "no engine to clean" >&2; exit 1; fi
    echo "cleaned: $*"
    exit 0 ;;
esac
if [ "$1" = "--path" ] && [ "$3" = "--launch" ]; then
  cat "$2/.pondrel/local/launches/$4.conf" > "$HOME/log/launch-file-at-run" 2>&1
  # What a run prints, hidden values and all, for the kept output.
  printf '\\033[32mstarting\\033[0m %s\\n' "$4"
  cat "$HOME/log/launch-file-at-run"
fi
printf '%s\\n' "$@" > "$HOME/log/launcher.args.tmp"
mv "$HOME/log/launcher.args.tmp" "$HOME/log/launcher.args"
while [ -e "$HOME/launcher-held" ]; do sleep 0.05; done
[ -e "$HOME/launcher-exit" ] && exit "$(cat "$HOME/launcher-exit")"
exit 0
`;

/** Options for `serve`: the stub programs first on PATH and the launcher in the temporary HOME. */
export function stubbedServe(options: ServeOptions = {}): ServeOptions {
  return {
    ...options,
    stubs: { ...programs, ...options.stubs },
    homeFiles: {
      [LAUNCHER]: launcher,
      '.pondrel/VERSION.txt': `${LAUNCHER_VERSION}\n`,
      ...options.homeFiles,
    },
    // An emulator named by the user's environment would win over the stub, and so would the
    // machine's engine daemons, asked on their sockets before the programs.
    env: {
      TERMINAL: '',
      DOCKER_HOST: 'unix:///nonexistent/docker.sock',
      CONTAINER_HOST: 'unix:///nonexistent/podman.sock',
      ...options.env,
    },
  };
}

/** What the stubs left behind in one server's HOME, and their switches. */
export class StubLog {
  constructor(private readonly home: string) {}

  /** The launcher must be executable for the terminal script to exec it. */
  async ready(): Promise<this> {
    await chmod(join(this.home, LAUNCHER), 0o755);
    return this;
  }

  launcherPath(): string {
    return join(this.home, LAUNCHER);
  }

  engineDown(down: boolean): void {
    this.flag('engine-down', down);
  }

  /** While held, docker does not answer (start held with homeFiles `{ [ENGINE_HELD]: '' }`). */
  holdEngine(held: boolean): void {
    this.flag(ENGINE_HELD, held);
  }

  cleanFails(fails: boolean): void {
    this.flag('clean-fails', fails);
  }

  /** The exit status of the launcher's next runs (0 by default). */
  launcherExits(status: number): void {
    writeFileSync(join(this.home, 'launcher-exit'), `${status}\n`);
  }

  /** While held, the launcher's runs wait before they exit. */
  holdLauncher(held: boolean): void {
    this.flag('launcher-held', held);
  }

  async removeLauncher(): Promise<void> {
    await rm(join(this.home, LAUNCHER), { force: true });
  }

  /** The launcher's arguments of its last run, or null while it has not run. */
  launcherArgs(): string[] | null {
    return this.lines('launcher.args');
  }

  terminalArgs(): string[] | null {
    return this.lines('terminal.args');
  }

  /** How many times the terminal was started. */
  terminalStarts(): number {
    return this.lines('terminal.starts')?.length ?? 0;
  }

  /** The launch file as the launcher found it when it started. */
  launchFileAtRun(): string | null {
    const path = join(this.home, 'log', 'launch-file-at-run');
    return existsSync(path) ? readFileSync(path, 'utf8') : null;
  }

  /** Every run in the app's history has its end record: a new start is not "already running". */
  runsEnded(): boolean {
    const path = join(this.home, '.local', 'state', 'pondrel', 'runs.jsonl');
    if (!existsSync(path)) return true;
    const records = readFileSync(path, 'utf8')
      .split('\n')
      .filter((line) => line !== '')
      .map((line) => JSON.parse(line) as { id: string; kind?: string; exit?: number });
    const ended = new Set(records.filter((record) => record.exit !== undefined).map((record) => record.id));
    return records.every((record) => record.kind === undefined || ended.has(record.id));
  }

  async forgetRuns(): Promise<void> {
    await rm(join(this.home, 'log'), { recursive: true, force: true });
  }

  private flag(name: string, on: boolean): void {
    const path = join(this.home, name);
    if (on) writeFileSync(path, '');
    else rmSync(path, { force: true });
  }

  private lines(name: string): string[] | null {
    const path = join(this.home, 'log', name);
    if (!existsSync(path)) return null;
    const text = readFileSync(path, 'utf8');
    return text === '' ? [] : text.replace(/\n$/, '').split('\n');
  }
}
