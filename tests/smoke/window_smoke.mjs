#!/usr/bin/env node
// The real window under X (Xvfb, see scripts/test.d/40-smoke.sh): pondrel-ui starts with a
// temporary HOME, shows its window as configured, is driven through WebKitWebDriver in
// automation mode, and ends with status 0 when its window is closed. What WebDriver does not
// reach (X's windows, keys and close requests, the accessibility tree) pondrel-window-probe
// answers.
//
//   node tests/smoke/window_smoke.mjs [PONDREL_UI]
//
// PONDREL_UI defaults to $PONDREL_UI_BIN, else the first of build/{ci,release,debug}/pondrel-ui;
// the probe is the one built beside it, and the version expected is its build's. Screenshots go
// to $PONDREL_TEST_ARTIFACTS, else test-artifacts/.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, test } from 'node:test';
import { findApp } from './editor_smoke.mjs';
import { freePort, sleep, startProcess, waitFor, WebDriver, within } from './smoke_support.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const app = findApp();
const build = dirname(app);
const probePath = join(build, 'tests/smoke/pondrel-window-probe');
const artifacts = process.env.PONDREL_TEST_ARTIFACTS || join(repo, 'test-artifacts');
const KEY = { enter: '\uE007' };

function buildVersion() {
  const cache = readFileSync(join(build, 'CMakeCache.txt'), 'utf8');
  const version = /^CMAKE_PROJECT_VERSION:STATIC=(.+)$/m.exec(cache)?.[1];
  if (!version) throw new Error(`no project version in ${build}/CMakeCache.txt`);
  return version;
}
const VERSION = buildVersion();

function probe(...args) {
  return JSON.parse(execFileSync(probePath, args.map(String), { encoding: 'utf8' }));
}

const windowsOf = (pid) => probe('windows', pid);

// The process's window with this title, once it shows within the time; null otherwise.
async function windowTitled(pid, title, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const found = windowsOf(pid).find((top) => top.title === title);
    if (found || Date.now() > end) return found ?? null;
    await sleep(50);
  }
}

// Polls until `check` holds; false when the time is up.
async function eventually(check, timeoutMs) {
  return waitFor('', check, timeoutMs).then(
    () => true,
    () => false,
  );
}

function shellQuote(text) {
  return `'${text.replaceAll("'", "'\\''")}'`;
}

function writeProgram(path, text) {
  writeFileSync(path, text);
  chmodSync(path, 0o755);
}

const readText = (path) => (existsSync(path) ? readFileSync(path, 'utf8') : '');

// This process's environment with `overrides` in place (an empty value stays, as an empty
// variable).
const environmentWith = (overrides) => ({ ...process.env, ...overrides });

const POST_VALUE = `
  const done = arguments[arguments.length - 1];
  window.webkit.messageHandlers.pondrel.postMessage(arguments[0]).then(
    (value) => done({ ok: value }),
    (error) => done({ error: error instanceof Error ? error.message : String(error) }));`;

// Posts one value to the shell's handler from inside the page: {ok: value} or {error: text}.
const postValue = (driver, value) => driver.executeAsync(POST_VALUE, [value]);
// Posts one message as the page's bridge client does: a JSON text.
const postToShell = (driver, message) => postValue(driver, JSON.stringify(message));

describe('the window', () => {
  let temp;
  let home;
  let workspace;
  let processes;
  let driver;

  beforeEach(() => {
    assert.ok(process.env.DISPLAY, 'no DISPLAY: run under Xvfb, as scripts/test.d/40-smoke.sh does');
    // GTK's file chooser needs room.
    const screen = probe('screen');
    assert.ok(screen.width >= 1280 && screen.height >= 1024, `the screen is ${JSON.stringify(screen)}`);

    temp = mkdtempSync(join(tmpdir(), 'pondrel-window-'));
    home = join(temp, 'home');
    workspace = join(temp, 'workspace');
    for (const dir of [home, workspace, join(temp, 'bin'), join(temp, 'tmp')]) mkdirSync(dir, { recursive: true });
    // The engine probe waits until the test lets it answer, while the editor shows that it is
    // checking; it leaves a mark when asked.
    writeProgram(
      join(temp, 'bin/docker'),
      `#!/bin/sh\n: > ${shellQuote(join(temp, 'asked'))}\nfor i in $(seq 600); do\n` +
        `  [ -e ${shellQuote(join(temp, 'release'))} ] && { echo 27.0.1; exit 0; }\n  sleep 0.1\ndone\nexit 1\n`,
    );
    writeProgram(join(temp, 'bin/podman'), '#!/bin/sh\nexit 1\n');
    processes = [];
    driver = null;
  });

  afterEach(async () => {
    await driver?.stop();
    for (const child of processes.reverse()) await child.stop();
    rmSync(temp, { recursive: true, force: true });
  });

  const releaseEngineProbe = () => writeFileSync(join(temp, 'release'), '');
  const log = (name) => readText(join(temp, name));

  function start(args, extra = {}, logName = 'app.log') {
    const child = startProcess([app, ...args], {
      env: environmentWith({
        HOME: home,
        XDG_STATE_HOME: join(home, '.local/state'),
        XDG_CONFIG_HOME: join(home, '.config'),
        TMPDIR: join(temp, 'tmp'),
        NO_AT_BRIDGE: '1',
        PATH: `${join(temp, 'bin')}:${process.env.PATH}`,
        // The stub programs answer for the engines, never a daemon of this machine.
        DOCKER_HOST: `unix://${join(temp, 'no-docker.sock')}`,
        CONTAINER_HOST: `unix://${join(temp, 'no-podman.sock')}`,
        ...extra,
      }),
      cwd: temp,
      log: join(temp, logName),
    });
    processes.push(child);
    return child;
  }

  // The app in automation mode, with WebKit's inspector server on a port of its own.
  async function startDriven(args, extra = {}) {
    const inspector = await freePort();
    const child = start(args, { PONDREL_AUTOMATION: '1', WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`, ...extra });
    return { child, inspector };
  }

  // WebKitWebDriver pointed at the app's inspector server, with a session on it; its
  // capabilities.
  async function attachDriver(inspector) {
    const port = await freePort();
    processes.push(
      startProcess(['/usr/bin/WebKitWebDriver', `--port=${port}`, `--target=127.0.0.1:${inspector}`], {
        env: process.env,
        cwd: temp,
        log: join(temp, 'webdriver.log'),
      }),
    );
    driver = new WebDriver(`http://127.0.0.1:${port}`);
    assert.ok(await eventually(() => driver.ready(), 20_000), log('webdriver.log'));
    const capabilities = await driver.attach();
    await driver.call('POST', '/timeouts', { implicit: 15_000 });
    return capabilities;
  }

  async function mainWindow(child, title, logName = 'app.log') {
    const window = await windowTitled(child.pid, title, 30_000);
    assert.ok(window, log(logName));
    return window;
  }

  test('opens as configured and is driven through WebDriver', async () => {
    const { child, inspector } = await startDriven([workspace]);

    // The window as configured: its title first.
    const window = await mainWindow(child, 'Pondrel');

    const capabilities = await attachDriver(inspector);
    assert.equal(capabilities.browserName, 'pondrel-ui', JSON.stringify(capabilities));
    assert.equal(capabilities.browserVersion, VERSION);

    // The content's size and minimum size are as configured (the page's viewport); the X window
    // adds the header bar above it and the frame around it.
    assert.deepEqual(await driver.script('return [window.innerWidth, window.innerHeight];'), [720, 760]);
    const frameWidth = window.width - 720;
    const frameHeight = window.height - 760;
    assert.ok(frameWidth >= 0, `frame width ${frameWidth}`);
    assert.ok(frameHeight > frameWidth, `frame ${frameWidth} × ${frameHeight}`);
    const minimum = probe('minimum-size', window.window);
    assert.equal(minimum.width - frameWidth, 600);
    assert.equal(minimum.height - frameHeight, 500);

    // The editor, while the engine probe waits: the status bar says it is checking.
    await driver.find('.app-layout .status-bar .dot.checking');
    assert.match(await driver.call('GET', '/title'), /Pondrel$/);
    await driver.screenshot(join(artifacts, 'window-smoke-checking.png'));

    // Commands through the page, a value and an error text.
    assert.deepEqual(await postToShell(driver, { kind: 'command', name: 'get_initial_workspace', args: {} }), {
      ok: { path: workspace, problem: '' },
    });
    assert.deepEqual(
      await postToShell(driver, { kind: 'command', name: 'validate_workspace_path', args: { path: 7 } }),
      {
        error:
          'invalid args `path` for command `validate_workspace_path`: invalid type: integer `7`, expected a string',
      },
    );
    assert.deepEqual(await postToShell(driver, 'not an envelope'), {
      error: 'malformed message: invalid type: string "not an envelope", expected a map at line 1 column 17',
    });
    assert.deepEqual(await postValue(driver, 42), { error: 'malformed message: expected a JSON text' });

    // The title service reaches the window.
    assert.deepEqual(
      await postToShell(driver, { kind: 'service', name: 'set_title', args: { title: 'Smoke: test - Pondrel' } }),
      { ok: null },
    );
    assert.ok(await windowTitled(child.pid, 'Smoke: test - Pondrel', 5_000));

    // The native pickers open over the window; Escape cancels them and answers null.
    const pickers = [
      [{ kind: 'service', name: 'pick_folder', args: {} }, 'Select Folder'],
      [
        { kind: 'service', name: 'pick_file', args: { filterName: 'Scripts', extensions: ['sh', 'ps1'] } },
        'Select File',
      ],
    ];
    for (const [message, title] of pickers) {
      const picked = postToShell(driver, message);
      const chooser = await windowTitled(child.pid, title, 15_000);
      assert.ok(chooser, `no window "${title}"`);
      probe('press-keys', chooser.window, 'Escape');
      assert.deepEqual(await within(picked, 15_000, 'no answer'), { ok: null }, title);
    }

    // The status bar follows once the engine answers.
    releaseEngineProbe();
    await driver.find('.status-bar .dot.running');
    await driver.screenshot(join(artifacts, 'window-smoke-editor.png'));

    // An asynchronous command, answered back on the main thread.
    assert.deepEqual(await postToShell(driver, { kind: 'command', name: 'check_docker_status', args: {} }), {
      ok: { running: true, engine: 'docker', version: '27.0.1', label: 'docker 27.0.1' },
    });

    // A secure context: the clipboard takes text after a click.
    assert.equal(await driver.script('return window.isSecureContext;'), true);
    await driver.script(`
      const button = document.createElement('button');
      button.id = 'smoke-copy';
      button.textContent = 'copy';
      button.onclick = () => navigator.clipboard.writeText('pondrel smoke').then(
        () => (button.dataset.copied = 'yes'), (e) => (button.dataset.copied = String(e)));
      document.body.append(button);`);
    await driver.click(await driver.find('#smoke-copy'));
    assert.ok(
      await eventually(
        async () => (await driver.script("return document.getElementById('smoke-copy').dataset.copied;")) === 'yes',
        5_000,
      ),
    );

    // Links and new windows lead nowhere: the page stays, and there is one window.
    await driver.script("window.open('https://example.invalid/'); location.href = 'https://example.invalid/';");
    await sleep(1_000);
    assert.equal(await driver.call('GET', '/url'), 'pondrel://app/');
    assert.equal(windowsOf(child.pid).length, 1);

    // Closing the window (WebDriver's Close Window) ends the process with status 0.
    await driver.call('DELETE', '/window').catch(() => {});
    assert.equal(await child.waitExit(30_000), 0, log('app.log'));
  });

  test('closing the window ends the process with status 0', async () => {
    releaseEngineProbe();
    const child = start([]);
    const window = await mainWindow(child, 'Pondrel');
    probe('close-window', window.window);
    assert.equal(await child.waitExit(30_000), 0, log('app.log'));
    assert.equal(log('app.log'), ''); // the app logs nothing
  });

  test('closing ends the process at once while a command still runs', async () => {
    // The engine probe the page starts with stays unanswered until long after the close.
    const child = start([workspace]);
    const window = await mainWindow(child, 'Pondrel');
    // The page is up and has asked.
    assert.ok(await eventually(() => existsSync(join(temp, 'asked')), 15_000));
    probe('close-window', window.window);
    // Well before the probe's own time limit (10 s) or the stub's answer (a minute).
    assert.equal(await child.waitExit(6_000), 0, log('app.log'));
  });

  test('behaves as a desktop window and quits after the pending save', async () => {
    releaseEngineProbe();
    const { child, inspector } = await startDriven([workspace]);
    const window = await mainWindow(child, 'workspace: default - Pondrel');
    await attachDriver(inspector);

    // The page's alert is the desktop's own dialog, titled with the app's name.
    await driver.script("setTimeout(() => { alert('Hello'); window.smokeAlerted = true; }, 0);");
    const alert = await windowTitled(child.pid, 'Pondrel UI', 15_000);
    assert.ok(alert, 'no alert window');
    probe('press-keys', alert.window, 'Return');
    assert.ok(await eventually(async () => (await driver.script('return window.smokeAlerted;')) === true, 5_000));

    // Ctrl+Q while an edit waits for its pause: the edit is written, then the app quits.
    const launchFile = join(workspace, '.pondrel/local/launches/default.conf');
    await driver.click(await driver.find('select[aria-label="Agent"] option[value="claude"]'));
    probe('press-keys', window.window, 'Control+q');
    assert.equal(await child.waitExit(15_000), 0, log('app.log'));
    assert.ok(readText(launchFile).includes('agent claude\n'), readText(launchFile));
  });

  test('the header bar menu opens Shortcuts and About, and Ctrl+N creates a launch', async () => {
    releaseEngineProbe();
    // With the accessibility bridge: the About dialog's texts are read through it.
    const { child, inspector } = await startDriven([workspace], { NO_AT_BRIDGE: '0' });
    const window = await mainWindow(child, 'workspace: default - Pondrel');

    // F10 opens the primary menu, and the keys after it choose an item there (X delivers them in
    // order): its second item is the shortcuts window (Preferences, the first, is the page's own
    // dialog), its last About.
    const items = [
      { keys: ['F10', 'Down', 'Return'], title: 'Shortcuts' },
      { keys: ['F10', 'Up', 'Return'], title: 'About Pondrel UI' },
    ];
    for (const item of items) {
      probe('press-keys', window.window, ...item.keys);
      const opened = await windowTitled(child.pid, item.title, 15_000);
      assert.ok(opened, `${item.title}: ${log('app.log')}`);
      if (item.title === 'Shortcuts') {
        // The window lists the app's shortcuts table: every key's title, in the table's order.
        const contract = JSON.parse(execFileSync(join(build, 'tools/pondrel-invoke'), ['--schema'], { encoding: 'utf8' }));
        const listed = contract.shortcuts.map((key) => key.title);
        let texts = [];
        const shown = await eventually(() => {
          texts = probe('accessible-texts', child.pid, item.title);
          return JSON.stringify(texts.filter((text) => listed.includes(text))) === JSON.stringify(listed);
        }, 15_000);
        assert.ok(shown, `${JSON.stringify(listed)} in ${JSON.stringify(texts)}`);
      }
      if (item.title === 'About Pondrel UI') {
        // The version is shown.
        let texts = [];
        const shown = await eventually(() => {
          texts = probe('accessible-texts', child.pid, item.title);
          return texts.filter((text) => text === VERSION).length === 1;
        }, 15_000);
        assert.ok(shown, JSON.stringify(texts));
      }
      probe('press-keys', opened.window, 'Escape');
      assert.ok(
        await eventually(() => !windowsOf(child.pid).some((top) => top.title === item.title), 15_000),
        `${item.title} stays open`,
      );
    }

    // Ctrl+N asks the page for a new launch's name, and the answer creates it.
    await attachDriver(inspector);
    probe('press-keys', window.window, 'Control+n');
    const field = await driver.find('dialog input[type=text]');
    await driver.call('POST', `/element/${field}/value`, { text: `smoke${KEY.enter}` });
    assert.ok(
      await windowTitled(child.pid, 'workspace: smoke - Pondrel', 15_000),
      await driver.script('return document.body.innerText;'),
    );
    assert.ok(await eventually(() => existsSync(join(workspace, '.pondrel/local/launches/smoke.conf')), 15_000));
    probe('close-window', window.window);
    assert.equal(await child.waitExit(15_000), 0, log('app.log'));
  });

  test('Help (F1) shows the manual in the window where nothing opens man: pages', async () => {
    releaseEngineProbe();
    // No viewer for man: pages, yelp taken away too where the machine has it.
    mkdirSync(join(home, '.config'), { recursive: true });
    writeFileSync(
      join(home, '.config/mimeapps.list'),
      '[Removed Associations]\nx-scheme-handler/man=yelp.desktop;\n',
    );
    const { child, inspector } = await startDriven([workspace]);
    const window = await mainWindow(child, 'workspace: default - Pondrel');
    await attachDriver(inspector);
    probe('press-keys', window.window, 'F1');
    const heading = await driver.find('dialog article h3');
    assert.equal(await driver.text(heading), 'NAME');
    const text = await driver.script("return document.querySelector('dialog article').innerText;");
    assert.match(text, /pondrel-ui\(1\)/);
    assert.match(text, /--version/);
    // Nothing opened beside it.
    assert.equal(windowsOf(child.pid).length, 1, JSON.stringify(windowsOf(child.pid)));
    probe('close-window', window.window);
    assert.equal(await child.waitExit(15_000), 0, log('app.log'));
  });

  test('Ctrl+, and the primary menu open Preferences, which store what is chosen', async () => {
    releaseEngineProbe();
    const { child, inspector } = await startDriven([workspace]);
    const window = await mainWindow(child, 'workspace: default - Pondrel');
    await attachDriver(inspector);
    const shown = () =>
      driver.script(
        "const box = document.querySelector('dialog[open]'); return box ? box.innerText.includes('Container engine') : false;",
      );

    probe('press-keys', window.window, 'Control+comma');
    assert.ok(await eventually(shown, 15_000), await driver.script('return document.body.innerText;'));
    // Chosen here, stored at once where the preferences live.
    await driver.click(await driver.find('input[name="prefs-engine"][value="podman"]'));
    const stored = join(home, '.config/pondrel/preferences.json');
    assert.ok(
      await eventually(() => existsSync(stored) && JSON.parse(readText(stored)).engine === 'podman', 15_000),
      existsSync(stored) ? readText(stored) : 'no preferences file',
    );
    probe('press-keys', window.window, 'Escape');
    assert.ok(await eventually(async () => !(await shown()), 15_000), 'Preferences stays open');

    // The primary menu's first item.
    probe('press-keys', window.window, 'F10', 'Return');
    assert.ok(await eventually(shown, 15_000), log('app.log'));
    probe('close-window', window.window);
    assert.equal(await child.waitExit(15_000), 0, log('app.log'));
  });

  test(
    'a second start hands its folder to the first window',
    {
      skip: !process.env.DBUS_SESSION_BUS_ADDRESS && 'one instance per session needs a session bus (dbus-run-session)',
    },
    async () => {
      releaseEngineProbe();
      const first = start([workspace], {}, 'first.log');
      await mainWindow(first, 'workspace: default - Pondrel', 'first.log');

      const other = join(temp, 'other');
      mkdirSync(other);
      const second = start(['other'], {}, 'second.log');
      assert.equal(await second.waitExit(15_000), 0, log('second.log'));
      assert.ok(await windowTitled(first.pid, 'other: default - Pondrel', 15_000));
      // The title can change before the new folder's first launch is written.
      assert.ok(await eventually(() => existsSync(join(other, '.pondrel/local/launches/default.conf')), 15_000));
      assert.equal(windowsOf(first.pid).length, 1);
    },
  );

  test(
    'a second start says in the first window why a folder is not opened, and waits for its dialog',
    {
      skip: !process.env.DBUS_SESSION_BUS_ADDRESS && 'one instance per session needs a session bus (dbus-run-session)',
    },
    async () => {
      releaseEngineProbe();
      const { child: first, inspector } = await startDriven([workspace]);
      const window = await mainWindow(first, 'workspace: default - Pondrel');
      await attachDriver(inspector);
      // A question on view: the New launch box.
      probe('press-keys', window.window, 'Control+n');
      await driver.find('dialog input[type=text]');

      const other = join(temp, 'other');
      mkdirSync(other);
      const second = start(['other'], {}, 'second.log');
      assert.equal(await second.waitExit(15_000), 0, log('second.log'));
      // The missing folder fails here and is told in the window, dialog or not; being handed
      // over after the first, its notice also shows that the first has arrived.
      const third = start(['missing'], {}, 'third.log');
      assert.equal(await third.waitExit(15_000), 1, log('third.log'));
      assert.match(log('third.log'), /missing: no such folder/);
      const notice = `Cannot open workspace: ${join(temp, 'missing')}: no such folder`;
      assert.ok(
        await eventually(async () => (await driver.script('return document.body.innerText;')).includes(notice), 15_000),
        await driver.script('return document.body.innerText;'),
      );
      assert.ok(windowsOf(first.pid).some((top) => top.title === 'workspace: default - Pondrel'));
      assert.ok(!existsSync(join(other, '.pondrel')));

      // The box closed, the window opens the folder handed over.
      probe('press-keys', window.window, 'Escape');
      assert.ok(await windowTitled(first.pid, 'other: default - Pondrel', 15_000));
      assert.equal(windowsOf(first.pid).length, 1);
    },
  );
});

describe('a start without a window', () => {
  let temp;
  beforeEach(() => {
    temp = mkdtempSync(join(tmpdir(), 'pondrel-window-'));
  });
  afterEach(() => rmSync(temp, { recursive: true, force: true }));

  // No display: an option that opened a window would fail differently.
  async function run(args) {
    const child = startProcess([app, ...args], {
      env: environmentWith({ DISPLAY: '', WAYLAND_DISPLAY: '', HOME: temp }),
      cwd: temp,
      log: join(temp, 'app.log'),
    });
    const status = await child.waitExit(30_000);
    await child.stop();
    return { status, output: readText(join(temp, 'app.log')) };
  }

  const NO_DISPLAY =
    'pondrel-ui: could not run the application: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n';

  test('without a display it says so and fails', async () => {
    assert.deepEqual(await run([]), { status: 1, output: NO_DISPLAY });
  });

  // Standard output and error together; a prefix for --help.
  const options = [
    { args: ['--version'], status: 0, output: `pondrel-ui ${VERSION}\n` },
    { args: ['--help'], status: 0, output: 'Usage: pondrel-ui [OPTION]... [WORKSPACE]\n' },
    {
      args: ['--bogus'],
      status: 2,
      output: "pondrel-ui: unknown option '--bogus'\nTry 'pondrel-ui --help' for more information.\n",
    },
    // A mistyped folder is named, and nothing else is opened in its place.
    { args: ['/no/such/folder'], status: 1, output: `pondrel-ui: /no/such/folder: no such folder\n${NO_DISPLAY}` },
  ];
  for (const option of options) {
    test(`${option.args[0]} answers without a window`, async () => {
      const { status, output } = await run(option.args);
      assert.equal(status, option.status);
      assert.ok(output.startsWith(option.output), output);
      assert.ok(!existsSync(join(temp, '.pondrel')));
    });
  }
});
