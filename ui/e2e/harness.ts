/// <reference types="node" />
// The browser end-to-end harness: each test starts its own pondrel-serve in a temporary HOME and
// opens the page in Chromium.
//
//   import { test, expect } from './harness';
//
//   test('shows the welcome screen', async ({ page, serve }) => {
//     const app = await serve();                       // empty HOME, no initial workspace
//     await page.goto(app.url);
//     await expect(page.getByText('Select a workspace directory to get started.')).toBeVisible();
//   });
//
//   test('opens a workspace', async ({ page, serve }) => {
//     const app = await serve({
//       workspace: { '.pondrel/launches/dev.conf': 'agent = claude\n' },  // or true for an empty one
//       stubs: { docker: '#!/bin/sh\necho 27.0.1\n' },                  // put first on PATH
//     });
//     await app.queuePicks(['/some/folder', null]);   // next pickers: a path, then a cancel
//     await page.goto(app.url);
//     expect((await app.state()).title).toBe('...');   // last title the page set
//   });
//
// `serve(options)` may be called more than once in a test; every server is stopped and every
// temporary folder removed when the test ends. The binary is $PONDREL_SERVE_BIN, else the first
// of build/{ci,release,debug}/tools/pondrel-serve/pondrel-serve that exists.
import { test as base, expect } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { chmod, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export { expect };

/** Files to create: path relative to the folder → contents. */
export type Files = Record<string, string>;

export interface ServeOptions {
  /** A workspace folder passed as pondrel-serve's WORKSPACE: true for an empty one, or its files. */
  workspace?: boolean | Files;
  /** Files to create in the temporary HOME first, e.g. '.pondrel/workspaces.json'. */
  homeFiles?: Files;
  /** Stub programs, name → script text (made executable), in a folder put first on PATH. */
  stubs?: Files;
  /** Further environment variables for the server. */
  env?: Record<string, string>;
}

interface ServeState {
  /** The last title the page set, or null. */
  title: string | null;
  /** Queued picker answers not used yet. */
  pendingPicks: number;
  /** Every picker the page opened, in order. */
  pickRequests: {
    service: 'pick_folder' | 'pick_file';
    filterName?: string;
    extensions?: string[];
    folder?: string;
    offer?: string;
    showHidden?: boolean;
  }[];
}

export interface Served {
  /** The URL to open, with the token. */
  url: string;
  origin: string;
  token: string;
  /** The temporary folder holding home, workspace, stubs and tmp. */
  root: string;
  home: string;
  workspace: string | null;
  stubDir: string | null;
  /** Answers for the next pickers: a path, or null for a cancel. An empty queue answers null. */
  queuePicks(picks: (string | null)[]): Promise<void>;
  state(): Promise<ServeState>;
  /** Sends one command (or service) straight to the server, as the page would. */
  call<T = unknown>(name: string, args?: Record<string, unknown>, kind?: 'command' | 'service'): Promise<T>;
}

const here = dirname(fileURLToPath(import.meta.url));

function serveBinary(): string {
  const fromEnv = process.env.PONDREL_SERVE_BIN;
  if (fromEnv) return resolve(fromEnv);
  for (const build of ['ci', 'release', 'debug']) {
    const candidate = resolve(here, '../../build', build, 'tools/pondrel-serve/pondrel-serve');
    if (existsSync(candidate)) return candidate;
  }
  throw new Error('pondrel-serve not found: build it, or set PONDREL_SERVE_BIN');
}

async function writeFiles(folder: string, files: Files, mode?: number): Promise<void> {
  await mkdir(folder, { recursive: true });
  for (const [relative, text] of Object.entries(files)) {
    const path = join(folder, relative);
    await mkdir(dirname(path), { recursive: true });
    await writeFile(path, text);
    if (mode !== undefined) await chmod(path, mode);
  }
}

// Resolves with the first line of standard output; rejects if the server ends or is silent.
function firstLine(child: ChildProcess, stderr: () => string): Promise<string> {
  return new Promise((resolveLine, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`pondrel-serve printed no URL\n${stderr()}`)), 15_000);
    child.stdout?.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const end = out.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        resolveLine(out.slice(0, end));
      }
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`pondrel-serve ended (${code ?? signal}) before printing its URL\n${stderr()}`));
    });
  });
}

async function stop(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise<void>((done) => child.once('exit', () => done()));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
  await ended;
  clearTimeout(timer);
}

async function start(options: ServeOptions, cleanups: (() => Promise<void>)[]): Promise<Served> {
  const binary = serveBinary();
  const root = await mkdtemp(join(tmpdir(), 'pondrel-e2e-'));
  cleanups.push(() => rm(root, { recursive: true, force: true }));
  const home = join(root, 'home');
  await writeFiles(home, options.homeFiles ?? {});
  await mkdir(join(root, 'tmp'));

  let workspace: string | null = null;
  if (options.workspace) {
    workspace = join(root, 'workspace');
    await writeFiles(workspace, options.workspace === true ? {} : options.workspace);
  }
  let stubDir: string | null = null;
  if (options.stubs) {
    stubDir = join(root, 'bin');
    await writeFiles(stubDir, options.stubs, 0o755);
  }

  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    // The run history goes to the temporary HOME too, whatever the caller's environment says.
    XDG_STATE_HOME: join(home, '.local', 'state'),
    // And the preferences.
    XDG_CONFIG_HOME: join(home, '.config'),
    TMPDIR: join(root, 'tmp'),
    PATH: stubDir ? `${stubDir}:${process.env.PATH ?? ''}` : process.env.PATH,
    ...options.env,
  };
  // Without WORKSPACE the server runs in its own folder, which gives no initial workspace.
  const child = spawn(binary, workspace ? [workspace] : [], {
    cwd: workspace ? root : dirname(binary),
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr?.on('data', (chunk: Buffer) => (errors += chunk.toString()));
  cleanups.push(() => stop(child));

  const url = await firstLine(child, () => errors);
  const parsed = new URL(url);
  const token = parsed.searchParams.get('token') ?? '';
  const origin = parsed.origin;

  async function request<T>(path: string, body?: unknown): Promise<T> {
    const response = await fetch(origin + path, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'X-Pondrel-Token': token, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = (await response.json()) as { ok?: T; error?: string };
    if (typeof answer.error === 'string') throw new Error(answer.error);
    return answer.ok as T;
  }

  return {
    url,
    origin,
    token,
    root,
    home,
    workspace,
    stubDir,
    queuePicks: async (picks) => {
      await request('/test/picks', picks);
    },
    state: () => request<ServeState>('/test/state'),
    call: (name, args = {}, kind = 'command') => request('/ipc', { kind, name, args }),
  };
}

export const test = base.extend<{ serve: (options?: ServeOptions) => Promise<Served> }>({
  // eslint-disable-next-line no-empty-pattern
  serve: async ({}, use) => {
    const cleanups: (() => Promise<void>)[] = [];
    await use((options = {}) => start(options, cleanups));
    for (const cleanup of cleanups.reverse()) await cleanup();
  },
});
