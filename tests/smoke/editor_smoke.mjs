#!/usr/bin/env node
// The whole app in its real window: pondrel-ui under Xvfb, driven by WebKitWebDriver in its
// automation mode, with stub docker, terminal and launcher programs. It opens a fresh workspace,
// checks the launch file and the window title, edits a section, runs with Ctrl+Enter (in a real
// xterm, titled after the launch), opens
// Show Command and keeps screenshots under test-artifacts/smoke/.
//
//   node tests/smoke/editor_smoke.mjs [PONDREL_UI]
//
// PONDREL_UI defaults to $PONDREL_UI_BIN, else the first of build/{ci,release,debug}/pondrel-ui.
// Exit status 0 on success, 1 on a failed check, 77 when the X server or driver is missing.

import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver, freePort, startXvfb, waitFor } from './smoke_support.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const artifacts = join(repo, 'test-artifacts/smoke');
const LAUNCHER_VERSION = '3.1.4';
export const ENGINE_VERSION = '27.3.1';
export const KEY = { control: '\uE009', enter: '\uE007', escape: '\uE00C' };

export function findApp() {
  const given = process.argv[2] ?? process.env.PONDREL_UI_BIN;
  if (given) return resolve(given);
  for (const build of ['ci', 'release', 'debug']) {
    const candidate = join(repo, 'build', build, 'pondrel-ui');
    if (existsSync(candidate)) return candidate;
  }
  throw new Error('pondrel-ui not found: build it, or pass its path');
}

export function hasProgram(name) {
  return spawnSync('sh', ['-c', `command -v ${name}`]).status === 0;
}

function script(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
  chmodSync(path, 0o755);
}

// A temporary HOME with the launcher in .pondrel, a fresh workspace, and stub programs.
export function makeWorld() {
  const root = mkdtempSync(join(tmpdir(), 'pondrel-smoke-'));
  const world = {
    root,
    home: join(root, 'home'),
    bin: join(root, 'bin'),
    tmp: join(root, 'tmp'),
    log: join(root, 'home/log'),
    workspace: join(root, 'webapp'),
  };
  for (const dir of [world.home, world.bin, world.tmp, world.log, world.workspace]) mkdirSync(dir, { recursive: true });
  script(join(world.bin, 'docker'), `#!/bin/sh\necho '${ENGINE_VERSION}'\n`);
  script(join(world.bin, 'podman'), '#!/bin/sh\nexit 125\n');
  // Keeps a copy of the one-shot script (it removes itself), then runs it in place of a window.
  script(
    join(world.bin, 'x-terminal-emulator'),
    `#!/bin/sh\nprintf '%s\\n' "$@" > "$HOME/log/terminal.args"\n[ "$1" = "-e" ] && shift\ncp "$1" "$HOME/log/terminal.script"\nexec "$@"\n`,
  );
  script(
    join(world.home, '.pondrel/pondrel.sh'),
    `#!/bin/bash\nprintf '%s\\n' "$@" > "$HOME/log/launcher.tmp" && mv "$HOME/log/launcher.tmp" "$HOME/log/launcher.args"\n`,
  );
  writeFileSync(join(world.home, '.pondrel/VERSION.txt'), `${LAUNCHER_VERSION}\n`);
  return world;
}

function windowNames(display) {
  const result = spawnSync('xdotool', ['search', '--name', '.'], { env: { ...process.env, DISPLAY: display } });
  const ids = result.stdout.toString().split('\n').filter(Boolean);
  return ids.map((id) =>
    spawnSync('xdotool', ['getwindowname', id], { env: { ...process.env, DISPLAY: display } })
      .stdout.toString()
      .trim(),
  );
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function main() {
  for (const program of ['Xvfb', 'WebKitWebDriver', 'xdotool', 'xterm']) {
    if (!hasProgram(program)) {
      console.log(`skipped: ${program} is not installed`);
      return 77;
    }
  }
  const app = findApp();
  const world = makeWorld();
  // Here the script runs in a real xterm, whose title the script sets; the script waits there
  // for Enter at its end, so the window stays to be looked at.
  script(
    join(world.bin, 'x-terminal-emulator'),
    `#!/bin/sh\nprintf '%s\\n' "$@" > "$HOME/log/terminal.args"\n[ "$1" = "-e" ] && shift\ncp "$1" "$HOME/log/terminal.script"\nexec xterm -e "$@"\n`,
  );
  const children = [];
  const driver = new WebDriver('');
  try {
    const xvfb = await startXvfb();
    children.push(xvfb.process);
    const port = await freePort();
    const env = {
      ...process.env,
      DISPLAY: xvfb.display,
      HOME: world.home,
      XDG_STATE_HOME: `${world.home}/.local/state`,
      TMPDIR: world.tmp,
      PATH: `${world.bin}:${process.env.PATH}`,
      PONDREL_AUTOMATION: '1',
      TERMINAL: '',
      // No desktop bus under Xvfb: keep GTK and WebKit from looking for one.
      GTK_A11Y: 'none',
      NO_AT_BRIDGE: '1',
    };
    const webdriver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'inherit', 'inherit'] });
    children.push(webdriver);
    driver.base = `http://127.0.0.1:${port}`;
    await waitFor('the driver', async () => (await fetch(`${driver.base}/status`)).ok);

    await driver.start(app, [world.workspace]);
    const folder = world.workspace.split('/').pop();

    // The page opens the editor on a new local launch "default" and names the window after it.
    await waitFor('the editor', async () => (await driver.text(await driver.find('.status-left'))).includes(ENGINE_VERSION));
    const launchFile = join(world.workspace, '.pondrel/local/launches/default.conf');
    await waitFor('default.conf', () => existsSync(launchFile));
    check(
      readFileSync(join(world.workspace, '.pondrel/local/.gitignore'), 'utf8') === '*\n!.gitignore\n',
      'the local launch folder is kept out of git',
    );
    const title = `${folder}: default - Pondrel`;
    await waitFor(`the window title "${title}"`, () => windowNames(xvfb.display).includes(title));
    check(
      (await driver.text(await driver.find('.status-right'))) === `Pondrel v${LAUNCHER_VERSION}`,
      'the status bar shows the launcher version',
    );

    // An edit in a section reaches the launch file after the pause.
    await driver.click(await driver.find('select[aria-label="Agent"] option[value="claude"]'));
    await waitFor('the saved edit', () => readFileSync(launchFile, 'utf8').includes('agent claude\n'));
    // The picture once every transition has run its course.
    await waitFor('the transitions to end', () => driver.script('return document.getAnimations().length === 0'));
    await driver.screenshot(join(artifacts, 'editor.png'));

    // Ctrl+Enter runs: the stub terminal gets the one-shot script, which starts the launcher.
    await driver.keys([
      { type: 'keyDown', value: KEY.control },
      { type: 'keyDown', value: KEY.enter },
      { type: 'keyUp', value: KEY.enter },
      { type: 'keyUp', value: KEY.control },
    ]);
    const terminalScript = join(world.log, 'terminal.script');
    await waitFor('the terminal script', () => existsSync(join(world.log, 'launcher.args')));
    const launcher = join(world.home, '.pondrel/pondrel.sh');
    const scriptText = readFileSync(terminalScript, 'utf8');
    check(
      // Recorded under script(1), and as it is where script is missing.
      scriptText.includes(`'exec ${launcher} --path ${world.workspace} --launch default claude'\n`) &&
        scriptText.includes(`\n  ${launcher} --path ${world.workspace} --launch default claude\nfi\nstatus=$?\n`),
      `the terminal got the run script:\n${scriptText}`,
    );
    check(
      readFileSync(join(world.log, 'launcher.args'), 'utf8') ===
        ['--path', world.workspace, '--launch', 'default', 'claude', ''].join('\n'),
      'the launcher got the run arguments',
    );
    // The terminal's window is named after the launch and its workspace.
    const terminalTitle = `default \u2013 ${folder}`;
    await waitFor(`the terminal titled "${terminalTitle}"`, () => windowNames(xvfb.display).includes(terminalTitle));

    // Show Command's dialog shows the line.
    await driver.click(await driver.button('Show Command'));
    const line = await waitFor('the Command Line dialog', async () => driver.text(await driver.find('.command-text')));
    const expected = `${launcher} --path ${world.workspace} --launch default claude`;
    check(line === expected, `Show Command shows "${line}", expected "${expected}"`);
    await driver.screenshot(join(artifacts, 'command-line.png'));
    await driver.click(await driver.button('Copy to clipboard'));
    await waitFor('"Copied!"', () => driver.button('Copied!'), 1500);
    await driver.keys([
      { type: 'keyDown', value: KEY.escape },
      { type: 'keyUp', value: KEY.escape },
    ]);
    await waitFor('the dialog to close', async () => (await driver.findAll('.command-text')).length === 0);
    console.log(`ok: the editor in the real window (screenshots in ${artifacts})`);
    return 0;
  } finally {
    await driver.stop();
    for (const child of children.reverse()) {
      if (child.exitCode === null) child.kill('SIGTERM');
    }
    rmSync(world.root, { recursive: true, force: true });
  }
}

// The helpers above serve the other real-window scripts too; only a direct start runs the test.
if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().then(
    (status) => process.exit(status),
    (error) => {
      console.error(`FAIL: ${error.message}`);
      process.exit(1);
    },
  );
}
