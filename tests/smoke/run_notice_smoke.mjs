#!/usr/bin/env node
// The notice that a run ended, in the real window: pondrel-ui under Xvfb, driven by
// WebKitWebDriver, on a session bus of its own (run it under dbus-run-session) where a stub owns
// org.freedesktop.Notifications and records each Notify. Nothing else on that bus owns
// org.gtk.Notifications and no portal is asked for, so GLib sends through the freedesktop server.
// There is no window manager: the window is active while it holds the X input focus, and another
// X window (xmessage) taking the focus makes it inactive.
//
// A run that ends while the window is active sends nothing, and the window refuses a notice the
// page asks for then; a run that ends after another window took the focus sends exactly one
// notice, whose click brings the window back with the Runs dialog open at that run's output.
//
//   dbus-run-session -- node tests/smoke/run_notice_smoke.mjs [PONDREL_UI]
//
// The stub is $PONDREL_STUB_NOTIFICATIONS, else tests/pondrel_stub_notifications of the app's
// build. Exit status 0 on success, 1 on a failed check, 77 when something is missing.

import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { KEY, findApp, hasProgram, makeWorld } from './editor_smoke.mjs';
import { freePort, startXvfb, waitFor, WebDriver } from './smoke_support.mjs';

// Holds the run open until the test writes its exit status to $HOME/log/end.
const LAUNCHER = `#!/bin/bash
touch "$HOME/log/started"
until [ -e "$HOME/log/end" ]; do sleep 0.1; done
status=$(cat "$HOME/log/end")
rm -f "$HOME/log/end" "$HOME/log/started"
exit "$status"
`;

function check(condition, message) {
  if (!condition) throw new Error(message);
}

function lines(path) {
  return existsSync(path) ? readFileSync(path, 'utf8').split('\n').filter(Boolean) : [];
}

// The stub notification server, once it owns its name on the bus.
function startNotifications(binary, record) {
  return new Promise((done, fail) => {
    const child = spawn(binary, [record], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    child.stdout.on('data', (chunk) => {
      if (String(chunk).includes('ready')) done(child);
    });
    child.once('exit', (code) => fail(new Error(`the stub notification server ended (${code})`)));
  });
}

function xdotool(display, args) {
  const result = spawnSync('xdotool', args, {
    env: { ...process.env, DISPLAY: display },
  });
  return result.stdout.toString().trim();
}

async function main() {
  for (const program of ['Xvfb', 'WebKitWebDriver', 'xdotool', 'xmessage']) {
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
  const stub = process.env.PONDREL_STUB_NOTIFICATIONS ?? join(dirname(app), 'tests/pondrel_stub_notifications');
  check(existsSync(stub), `${stub} not found: build pondrel_stub_notifications`);

  const world = makeWorld();
  const launcher = join(world.home, '.pondrel/pondrel.sh');
  writeFileSync(launcher, LAUNCHER);
  chmodSync(launcher, 0o755);
  const runtime = join(world.root, 'run');
  mkdirSync(runtime, { mode: 0o700 });
  const record = join(world.log, 'notifications');
  const started = join(world.log, 'started');
  const endRun = (status) => {
    writeFileSync(`${started}.end`, `${status}\n`);
    renameSync(`${started}.end`, join(world.log, 'end'));
  };

  const children = [];
  const driver = new WebDriver('');
  try {
    const notifications = await startNotifications(stub, record);
    children.push(notifications);
    const xvfb = await startXvfb();
    children.push(xvfb.process);
    const port = await freePort();
    const env = {
      ...process.env,
      DISPLAY: xvfb.display,
      HOME: world.home,
      XDG_STATE_HOME: `${world.home}/.local/state`,
      XDG_RUNTIME_DIR: runtime,
      TMPDIR: world.tmp,
      PATH: `${world.bin}:${process.env.PATH}`,
      PONDREL_AUTOMATION: '1',
      TERMINAL: '',
      GTK_A11Y: 'none',
      NO_AT_BRIDGE: '1',
    };
    // The freedesktop server is what is tested: no portal.
    delete env.GTK_USE_PORTAL;
    const webdriver = spawn('WebKitWebDriver', [`--port=${port}`], {
      env,
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    children.push(webdriver);
    driver.base = `http://127.0.0.1:${port}`;
    await waitFor('the driver', async () => (await fetch(`${driver.base}/status`)).ok);
    await driver.start(app, [world.workspace]);
    await waitFor('the editor', async () => (await driver.text(await driver.find('.status-left'))).includes('27.3.1'));
    await driver.click(await driver.find('select[aria-label="Agent"] option[value="claude"]'));

    const window = await waitFor('the X window', () => xdotool(xvfb.display, ['search', '--name', ' - Pondrel$']));
    const focused = () => driver.script('return document.hasFocus()');
    xdotool(xvfb.display, ['windowfocus', window]);
    await waitFor('the window active', focused);
    const run = async () => {
      await driver.keys([
        { type: 'keyDown', value: KEY.control },
        { type: 'keyDown', value: KEY.enter },
        { type: 'keyUp', value: KEY.enter },
        { type: 'keyUp', value: KEY.control },
      ]);
      await waitFor('the launcher', () => existsSync(started));
    };
    const runsState = async () => driver.text(await driver.find('ul.runs li.run .state'));

    // The first run ends while the user looks at the window; the Runs dialog shows that the page
    // saw it end before anything else happens.
    await run();
    endRun(0);
    await driver.click(await driver.button('Runs'));
    await waitFor('the first run ended', async () => (await runsState()) === 'Ended 0');
    await driver.keys([
      { type: 'keyDown', value: KEY.escape },
      { type: 'keyUp', value: KEY.escape },
    ]);
    await waitFor('the Runs dialog to close', async () => (await driver.findAll('ul.runs')).length === 0);
    check(await focused(), 'the window stays active');
    // The window itself refuses a notice while active, whatever the page asks.
    const asked = await driver.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.pondrel
         .postMessage(JSON.stringify({ kind: 'service', name: 'notify_run_ended', args: { runId: 'x', title: 't', body: 'b' } }))
         .then(done, (error) => done(String(error)));`,
    );
    check(asked === false, `the active window sends no notice (answered ${JSON.stringify(asked)})`);

    // The second run ends after another window took the focus.
    await run();
    const other = spawn('xmessage', ['-geometry', '+900+900', '-title', 'other-window', 'elsewhere'], {
      env,
      stdio: 'ignore',
    });
    children.push(other);
    const otherWindow = await waitFor('the other window', () =>
      xdotool(xvfb.display, ['search', '--name', '^other-window$']),
    );
    xdotool(xvfb.display, ['windowfocus', otherWindow]);
    await waitFor('the window inactive', async () => !(await focused()));
    endRun(3);
    await waitFor('the notice', () => lines(record).length > 0);
    const [kind, , appName, summary, body, actions, hints] = lines(record)[0].split('\t');
    check(kind === 'Notify', `a Notify call: ${lines(record)[0]}`);
    check(summary === 'default failed with status 3', `the notice says "${summary}"`);
    check(actions.split(',')[0] === 'default', `the notice has a default action: "${actions}"`);
    console.log(`notice: app "${appName}", "${summary}", "${body}", actions ${actions}, hints ${hints}`);

    // Its click: the window comes back with the Runs dialog at that run's output.
    notifications.kill('SIGUSR1');
    const shown = await waitFor('the run shown', () => driver.find('li.run:has(details.run-output[open])'));
    const [newest] = await driver.findAll('ul.runs li.run');
    check(shown === newest, 'the notice opens the run that ended');
    check((await runsState()) === 'Failed 3', 'the run shown is the failed one');
    await waitFor('the window active again', focused);
    check(lines(record).length === 1, `exactly one notice:\n${lines(record).join('\n')}`);
    console.log('ok: the notice that a run ended');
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
