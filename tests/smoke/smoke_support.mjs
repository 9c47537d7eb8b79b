// What the real-window runs need besides their checks: free ports, an X server, polling, child
// processes, and the WebDriver client for WebKitWebDriver.

import { spawn } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { constants } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const REPAINT = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'repaint.js'), 'utf8');

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// Xvfb picks a free display and tells it on the given fd. It never resets: a reset, when its
// last client leaves, refuses whoever connects meanwhile.
export function startXvfb(screen = '1280x1024') {
  return new Promise((done, fail) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', `${screen}x24`, '-nolisten', 'tcp', '-noreset'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    xvfb.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) done({ process: xvfb, display: `:${out.trim()}` });
    });
    xvfb.once('exit', (code) => fail(new Error(`Xvfb ended (${code})`)));
  });
}

export async function sleep(ms) {
  await new Promise((done) => setTimeout(done, ms));
}

// The promise's value, or `fallback` when `timeoutMs` pass first; no timer outlives it.
export function within(promise, timeoutMs, fallback = null) {
  let timer;
  const late = new Promise((done) => {
    timer = setTimeout(() => done(fallback), timeoutMs);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

export async function waitFor(what, check, timeoutMs = 15_000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(100);
  }
}

// A program with its standard output and error in `log`; `waitExit` gives its exit status (128
// plus the signal's number when a signal ended it), or null while it still runs after `timeoutMs`.
export function startProcess(args, { env, cwd, log }) {
  const out = openSync(log, 'w');
  let child;
  try {
    child = spawn(args[0], args.slice(1), { env, cwd, stdio: ['ignore', out, out] });
  } finally {
    closeSync(out);
  }
  const exited = new Promise((done) => {
    child.once('exit', (code, signal) => done(code ?? 128 + constants.signals[signal]));
    child.once('error', () => done(null));
  });
  return {
    pid: child.pid,
    waitExit: (timeoutMs) => within(exited, timeoutMs),
    // Ends it if it still runs, and waits until it has.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      await exited;
    },
  };
}

export class WebDriver {
  constructor(base) {
    this.base = base;
    this.session = null;
  }

  async call(method, path, body) {
    const url = this.session ? `${this.base}/session/${this.session}${path}` : `${this.base}${path}`;
    // A command that never answers fails the run instead of stalling it.
    const response = await fetch(url, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60_000),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${answer.value?.error}: ${answer.value?.message}`);
    return answer.value;
  }

  async ready() {
    const response = await fetch(`${this.base}/status`, { signal: AbortSignal.timeout(2_000) });
    return response.ok && (await response.json()).value?.ready === true;
  }

  // A session on the app the driver was pointed at (--target); its capabilities.
  async attach() {
    const value = await this.call('POST', '/session', { capabilities: { alwaysMatch: {} } });
    this.session = value.sessionId;
    return value.capabilities;
  }

  async start(binary, args) {
    const value = await this.call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    this.session = value.sessionId;
  }

  async stop() {
    if (this.session) await this.call('DELETE', '').catch(() => {});
    this.session = null;
  }

  async find(css) {
    const value = await this.call('POST', '/element', { using: 'css selector', value: css });
    return Object.values(value)[0];
  }

  async findAll(css) {
    const values = await this.call('POST', '/elements', { using: 'css selector', value: css });
    return values.map((value) => Object.values(value)[0]);
  }

  async button(text) {
    for (const id of await this.findAll('button')) {
      if ((await this.text(id)).trim() === text) return id;
    }
    throw new Error(`no button "${text}"`);
  }

  text(id) {
    return this.call('GET', `/element/${id}/text`);
  }

  click(id) {
    return this.call('POST', `/element/${id}/click`, {});
  }

  script(body, args = []) {
    return this.call('POST', '/execute/sync', { script: body, args });
  }

  executeAsync(body, args = []) {
    return this.call('POST', '/execute/async', { script: body, args });
  }

  keys(actions) {
    return this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async screenshot(path) {
    // See repaint.js: a paint must keep coming while WebKit takes the screenshot.
    let taken = false;
    const shot = this.call('GET', '/screenshot').finally(() => {
      taken = true;
    });
    while (!taken) {
      await this.script(REPAINT).catch(() => {});
      await sleep(100);
    }
    const png = Buffer.from(await shot, 'base64');
    if (!png.subarray(0, 4).equals(Buffer.from('\x89PNG', 'latin1'))) throw new Error(`${path}: not a PNG`);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, png);
  }
}
