#!/usr/bin/env node
// The launch file handed to the desktop, in the real window: pondrel-ui under Xvfb, driven by
// WebKitWebDriver, on a session bus of its own (run it under dbus-run-session). The desktop's
// text editor is a stub desktop entry (the default for text/plain in a scratch XDG_CONFIG_HOME),
// the file manager a stub owning org.freedesktop.FileManager1, and the trash lies in a scratch
// XDG_DATA_HOME; each records what it was given. Delete then Undo must bring the file back byte
// for byte.
//
//   dbus-run-session -- node tests/smoke/launch_file_smoke.mjs [PONDREL_UI]
//
// The stub file manager is $PONDREL_STUB_FILE_MANAGER, else tests/pondrel_stub_file_manager of
// the app's build. Exit status 0 on success, 1 on a failed check, 77 when something is missing.

import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ENGINE_VERSION, findApp, hasProgram, makeWorld } from './editor_smoke.mjs';
import { freePort, startXvfb, waitFor, WebDriver } from './smoke_support.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const artifacts = join(repo, 'test-artifacts/smoke');

// Hand-edited text with a hidden value: the trash and Undo must keep every byte of it.
const LAUNCH_TEXT = '# mine\r\nmemory   4g\n# @hidden\nenv TOKEN=s3cret\nfuture-key 1';

function check(condition, message) {
  if (!condition) throw new Error(message);
}

function lines(path) {
  return existsSync(path) ? readFileSync(path, 'utf8').split('\n').filter(Boolean) : [];
}

function write(path, text, mode) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
  if (mode !== undefined) chmodSync(path, mode);
}

// The stub file manager, once it owns its name on the bus.
function startFileManager(binary, record) {
  return new Promise((done, fail) => {
    const child = spawn(binary, [record], { stdio: ['ignore', 'pipe', 'inherit'] });
    child.stdout.on('data', (chunk) => {
      if (String(chunk).includes('ready')) done(child);
    });
    child.once('exit', (code) => fail(new Error(`the stub file manager ended (${code})`)));
  });
}

async function main() {
  for (const program of ['Xvfb', 'WebKitWebDriver']) {
    if (!hasProgram(program)) {
      console.log(`skipped: ${program} is not installed`);
      return 77;
    }
  }
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
    console.log('skipped: no session bus (run it under dbus-run-session)');
    return 77;
  }
  const app = findApp();
  const fileManager =
    process.env.PONDREL_STUB_FILE_MANAGER ?? join(dirname(app), 'tests/pondrel_stub_file_manager');
  check(existsSync(fileManager), `${fileManager} not found: build pondrel_stub_file_manager`);

  const world = makeWorld();
  const data = join(world.root, 'data');
  const config = join(world.root, 'config');
  const launch = join(world.workspace, '.pondrel/local/launches/dev.conf');
  write(launch, LAUNCH_TEXT, 0o600);
  write(join(world.bin, 'stub-editor'), '#!/bin/sh\nprintf \'%s\\n\' "$@" >> "$HOME/log/editor"\n', 0o755);
  write(
    join(data, 'applications/stub-editor.desktop'),
    '[Desktop Entry]\nType=Application\nName=Stub Editor\nExec=stub-editor %f\n',
  );
  write(join(config, 'mimeapps.list'), '[Default Applications]\ntext/plain=stub-editor.desktop\n');

  const children = [];
  const driver = new WebDriver('');
  try {
    children.push(await startFileManager(fileManager, join(world.log, 'file-manager')));
    const xvfb = await startXvfb();
    children.push(xvfb.process);
    const port = await freePort();
    const env = {
      ...process.env,
      DISPLAY: xvfb.display,
      HOME: world.home,
      TMPDIR: world.tmp,
      PATH: `${world.bin}:${process.env.PATH}`,
      XDG_DATA_HOME: data,
      XDG_CONFIG_HOME: config,
      PONDREL_AUTOMATION: '1',
      TERMINAL: '',
      GTK_A11Y: 'none',
      NO_AT_BRIDGE: '1',
    };
    const webdriver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'inherit', 'inherit'] });
    children.push(webdriver);
    driver.base = `http://127.0.0.1:${port}`;
    await waitFor('the driver', async () => (await fetch(`${driver.base}/status`)).ok);
    await driver.start(app, [world.workspace]);
    await waitFor('the editor', async () => (await driver.text(await driver.find('.status-left'))).includes(ENGINE_VERSION));

    // The path on view is the launch file's.
    const pathField = await driver.find('input[aria-label="Launch file"]');
    await waitFor('the launch file path', async () =>
      (await driver.script('return arguments[0].value', [{ 'element-6066-11e4-a52e-4f735466cecf': pathField }])) === launch,
    );

    await driver.click(await driver.button('Open in editor'));
    await waitFor('the text editor', () => lines(join(world.log, 'editor')).join() === launch);
    await driver.click(await driver.button('Show in Files'));
    await waitFor('the file manager', () => lines(join(world.log, 'file-manager')).join() === `ShowItems file://${launch}`);
    await driver.screenshot(join(artifacts, 'launch-file.png'));

    // Delete goes to the trash in XDG_DATA_HOME; Undo brings the file back as it was.
    await driver.click(await driver.find('button[aria-label="Delete"]'));
    await driver.click(await waitFor('the Delete question', () => driver.find('.dialog-footer button.destructive')));
    const trashed = join(data, 'Trash/files/dev.conf');
    await waitFor('the file in the trash', () => !existsSync(launch) && existsSync(trashed));
    check(readFileSync(trashed, 'utf8') === LAUNCH_TEXT, 'the trash holds the file as it was');
    check(readdirSync(join(data, 'Trash/info')).join() === 'dev.conf.trashinfo', 'the trash records where it came from');
    await driver.click(await waitFor('Undo', () => driver.button('Undo')));
    await waitFor('the file back', () => existsSync(launch));
    check(readFileSync(launch, 'utf8') === LAUNCH_TEXT, 'Undo restores the file byte for byte');
    check((statSync(launch).mode & 0o777) === 0o600, 'Undo keeps the file owner-only');
    check(readdirSync(join(data, 'Trash/files')).length === 0, 'Undo takes the file out of the trash');
    console.log(`ok: the launch file in the desktop's hands (screenshot in ${artifacts})`);
    return 0;
  } finally {
    await driver.stop();
    for (const child of children.reverse()) {
      if (child.exitCode === null) child.kill('SIGTERM');
    }
    rmSync(world.root, { recursive: true, force: true });
  }
}

main().then(
  (status) => process.exit(status),
  (error) => {
    console.error(`FAIL: ${error.message}`);
    process.exit(1);
  },
);
