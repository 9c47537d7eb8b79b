#!/usr/bin/env node
// The editor's long lists against pondrel-serve in Debian's Chromium: how long Environment,
// Network (ports), Volumes and Profiles take to open with 10, 100, 300 and 1,000 rows (from the
// click on the header until the frame that shows the rows is painted), and, with 10 and 1,000
// rows, how long a key typed into a row (Space on a profile's box) takes until it is painted.
//
//   node bench/page/sections.mjs [ROUNDS] [PONDREL_SERVE...]
//
// Given two or more servers (a build before a change and one after, say), each gets its own page
// and the rounds alternate between them, so that a busy machine slows them alike. The default
// server is $PONDREL_SERVE_BIN, else build/ci's; the browser $PONDREL_CHROMIUM, else
// /usr/bin/chromium. Frames are not held to the display's rate: the figures are the page's own
// work, not a wait for the next vsync. It prints figures and fails on no time.
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
// The page's own install: the playwright-core the browser tests use.
const { chromium } = createRequire(join(root, 'ui/package.json'))('playwright-core');

const ROUNDS = Number(process.argv[2] ?? 7);
const servers = process.argv.slice(3);
if (servers.length === 0) {
  servers.push(process.env.PONDREL_SERVE_BIN ?? join(root, 'build/ci/tools/pondrel-serve/pondrel-serve'));
}
const SIZES = [10, 100, 300, 1000];
const KEYS = 20;

const launchFile = '.pondrel/local/launches/default.conf';

function launch(rows, line, file = launchFile) {
  const lines = ['agent claude'];
  for (let n = 0; n < rows; n++) lines.push(line(n));
  return { [file]: `${lines.join('\n')}\n` };
}

// Each section: its header's title, the workspace's files for `rows` rows (in `workspace`), the
// field a key is typed into and the key. One row in ten carries a finding, as rows with mistakes
// do, and every row starts with the same field so that the field typed into is the first row's.
const sections = [
  {
    title: 'Environment Variables',
    // A shared launch: a hidden value, stored in its file, is warned about.
    files: (rows) =>
      launch(
        rows,
        (n) => `${n % 10 === 9 ? '# @hidden\n' : ''}env SETTING_${n}=value of a typical length ${n}`,
        '.pondrel/launches/default.conf',
      ),
    field: 'input[aria-label="Variable value 1"]',
    key: 'x',
  },
  {
    title: 'Network',
    // A container port of 0 is refused by the checks.
    files: (rows) => launch(rows, (n) => `port ${20000 + n}:${n % 10 === 9 ? 0 : 8000 + n}`),
    field: 'input[aria-label="Container port 1"]',
    key: '1',
  },
  {
    title: 'Volumes',
    // A mount of a folder that does not exist is warned about.
    files: (rows, workspace) => {
      const files = launch(rows, (n) => `volume ${workspace}/data/${n}:/data/${n}:ro`);
      for (let n = 0; n < rows; n++) if (n % 10 !== 9) files[`data/${n}/.keep`] = '';
      return files;
    },
    field: 'input[aria-label="Container path 1"]',
    key: 'x',
  },
  {
    title: 'Profiles',
    // Profile folders of the workspace; the section offers the first 500.
    files: (rows) => {
      const files = { [launchFile]: 'agent claude\n' };
      for (let n = 0; n < rows; n++) files[`.pondrel/config.profile${n}/init.sh`] = '';
      return files;
    },
    field: '[role="group"][aria-label="Profiles"] input',
    key: ' ',
  },
];

function writeFiles(folder, files) {
  for (const [relative, text] of Object.entries(files)) {
    const path = join(folder, relative);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, text);
  }
}

// `binary` on a fresh HOME and workspace, with an engine that answers at once; resolves with its
// URL and a stop.
async function serve(binary, section, rows) {
  const scratch = mkdtempSync(join(tmpdir(), 'pondrel-bench-'));
  const home = join(scratch, 'home');
  const workspace = join(scratch, 'workspace');
  const bin = join(scratch, 'bin');
  mkdirSync(home);
  writeFiles(workspace, section.files(rows, workspace));
  writeFiles(bin, {
    docker: '#!/bin/sh\necho 27.3.1\n',
    podman: '#!/bin/sh\nexit 125\n',
  });
  for (const name of ['docker', 'podman']) chmodSync(join(bin, name), 0o755);
  const child = spawn(binary, [workspace], {
    cwd: scratch,
    env: {
      ...process.env,
      HOME: home,
      XDG_STATE_HOME: join(home, '.local/state'),
      PATH: `${bin}:${process.env.PATH}`,
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((found, failed) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) found(out.slice(0, out.indexOf('\n')));
    });
    child.once('exit', (code) => failed(new Error(`${binary} ended (${code}) before printing its URL`)));
  });
  return {
    url,
    stop: async () => {
      const ended = new Promise((done) => child.once('exit', done));
      child.kill('SIGTERM');
      await ended;
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}

// In the page: a click on the section's header, timed until the frame that shows its change has
// been painted (a message posted from the frame's callback runs after its rendering).
function toggle(title) {
  return new Promise((done) => {
    const header = [...document.querySelectorAll('button.section-header')].find(
      (button) => button.querySelector('.title')?.textContent === title,
    );
    const start = performance.now();
    header.click();
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done(performance.now() - start);
      channel.port2.postMessage(null);
    });
  });
}

// In the page: records, for every key, the time from its keydown until the frame after it has
// been painted.
function watchKeys() {
  window.keyTimes = [];
  document.addEventListener(
    'keydown',
    (event) => {
      const start = event.timeStamp;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => window.keyTimes.push(performance.now() - start);
        channel.port2.postMessage(null);
      });
    },
    { capture: true },
  );
}

function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The median, and the best, which a busy machine disturbs least.
function figures(times) {
  return `${median(times).toFixed(1)} ms (best ${Math.min(...times).toFixed(1)})`;
}

const browser = await chromium.launch({
  executablePath: process.env.PONDREL_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-frame-rate-limit', '--disable-gpu-vsync', '--no-first-run'],
});
const label = (n) => (servers.length > 1 ? ` [${n + 1}]` : '');
try {
  // One page per server, each in its own context so that each holds its own focus.
  const pages = await Promise.all(
    servers.map(async () => (await browser.newContext({ viewport: { width: 720, height: 760 } })).newPage()),
  );
  servers.forEach((binary, n) => console.log(`server${label(n)}: ${binary}`));
  for (const section of sections) {
    const opens = servers.map(() => []);
    const keys = servers.map(() => []);
    for (const rows of SIZES) {
      const running = await Promise.all(servers.map((binary) => serve(binary, section, rows)));
      try {
        for (const [n, page] of pages.entries()) {
          await page.goto(running[n].url);
          // The launch's rows are in the editor, and the checks have answered.
          await page.getByRole('heading', { name: 'Agent & Command' }).waitFor();
          await page.waitForLoadState('networkidle');
        }
        const times = servers.map(() => []);
        const elements = servers.map(() => 0);
        for (let round = 0; round < ROUNDS; round++) {
          for (const [n, page] of pages.entries()) {
            times[n].push(await page.evaluate(toggle, section.title));
            if ((await page.locator(section.field).count()) === 0) {
              throw new Error(`${section.title} with ${rows} rows drew no row`);
            }
            elements[n] = await page.evaluate(() => document.getElementsByTagName('*').length);
            await page.evaluate(toggle, section.title);
          }
        }
        servers.forEach((_, n) => opens[n].push(`${rows}: ${figures(times[n])}, ${elements[n]} elements`));
        if (rows === SIZES[0] || rows === SIZES.at(-1)) {
          for (const page of pages) {
            await page.evaluate(toggle, section.title);
            await page.evaluate(watchKeys);
            await page.locator(section.field).first().focus();
          }
          for (let key = 0; key < KEYS; key++) {
            for (const page of pages) {
              await page.keyboard.press(section.key);
              await page.waitForFunction((count) => window.keyTimes.length > count, key);
            }
          }
          for (const [n, page] of pages.entries()) {
            keys[n].push(`${rows} rows ${figures(await page.evaluate(() => window.keyTimes))}`);
          }
        }
      } finally {
        await Promise.all(running.map((server) => server.stop()));
      }
    }
    servers.forEach((_, n) => {
      console.log(`${section.title}${label(n)}, open: ${opens[n].join('; ')}`);
      console.log(`${section.title}${label(n)}, key to paint: ${keys[n].join('; ')}`);
    });
  }
} finally {
  await browser.close();
}
