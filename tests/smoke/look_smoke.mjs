#!/usr/bin/env node
// How the editor looks in the real window, light and dark: pondrel-ui under Xvfb, driven by
// WebKitWebDriver, once with the desktop in each scheme. WebKitGTK would draw selects as GTK
// buttons of their own height and colours; the page draws its own, so a select and a text field
// in one row must be equally tall, and icon buttons as tall as the other buttons. Screenshots of
// the editor, of every folding section open and of the Command Line dialog go to
// test-artifacts/look/{light,dark}/. The dialog must take the focus and give it back.
//
//   node tests/smoke/look_smoke.mjs [PONDREL_UI]
//
// Exit status 0 on success, 1 on a failed check, 77 when the X server or driver is missing.

import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ENGINE_VERSION, findApp, hasProgram, KEY, makeWorld } from './editor_smoke.mjs';
import { freePort, startXvfb, waitFor, WebDriver } from './smoke_support.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const artifacts = join(repo, 'test-artifacts/look');

// A launch with a volume row, so that the Volumes section shows a text field and a select side by side.
// Its host port is one nothing listens on, so the checks show no error on any machine.
const launchText = (hostPort) => `agent claude\nvolume /srv/data:/data:ro\nport ${hostPort}:80\nenv TOKEN=s3cret\n`;

// Pairs of controls that must be equally tall: [what, css of one, css of the other].
const SAME_HEIGHT = [
  ['Volumes row: text field and select', 'input[aria-label="Host path 1"]', 'select[aria-label="Mode 1"]'],
  ['Resources row: combo field and select', '.combo input', '.gpu-select'],
  ['Launch row: select and text field above', '.launch-bar select', '.path-field'],
  ['Launch row: icon button and button', '.launch-bar .icon-btn', '.launch-bar button:not(.icon-btn)'],
  ['Volumes row: Browse… button and text field', 'button[aria-label="Browse… for host folder 1"]', 'input[aria-label="Host path 1"]'],
];

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function measure(driver, css) {
  const box = await driver.script(
    'const element = document.querySelector(arguments[0]); if (!element) return null;' +
      'const rect = element.getBoundingClientRect(); return { height: rect.height, background: getComputedStyle(element).backgroundColor };',
    [css],
  );
  check(box !== null, `no element ${css}`);
  return box;
}

async function openOnly(driver, title) {
  await driver.script(
    `for (const header of document.querySelectorAll('.section-header')) {
       const wanted = header.querySelector('.title').textContent.trim() === arguments[0];
       if ((header.getAttribute('aria-expanded') === 'true') !== wanted) header.click();
     }
     const section = [...document.querySelectorAll('.section-header')].find((h) => h.querySelector('.title').textContent.trim() === arguments[0]);
     section?.scrollIntoView({ block: 'start' });`,
    [title],
  );
}

// Starts the app on a fresh workspace holding that launch through a driver of its own, in the scheme,
// and waits for the editor; `use(driver, world)` then looks at it.
async function withEditor(scheme, app, display, use) {
  const world = makeWorld();
  const children = [];
  const driver = new WebDriver('');
  try {
    const port = await freePort();
    const env = {
      ...process.env,
      DISPLAY: display,
      HOME: world.home,
      XDG_STATE_HOME: `${world.home}/.local/state`,
      TMPDIR: world.tmp,
      PATH: `${world.bin}:${process.env.PATH}`,
      PONDREL_AUTOMATION: '1',
      TERMINAL: '',
      GTK_A11Y: 'none',
      NO_AT_BRIDGE: '1',
      // WebKitGTK takes the dark scheme from a ":dark" theme variant.
      GTK_THEME: scheme === 'dark' ? 'Adwaita:dark' : 'Adwaita',
    };
    const webdriver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'inherit', 'inherit'] });
    children.push(webdriver);
    driver.base = `http://127.0.0.1:${port}`;
    await waitFor('the driver', async () => (await fetch(`${driver.base}/status`)).ok);

    const launches = join(world.workspace, '.pondrel/local/launches');
    mkdirSync(launches, { recursive: true });
    writeFileSync(join(launches, 'default.conf'), launchText(await freePort()));

    await driver.start(app, [world.workspace]);
    await waitFor('the editor', async () => (await driver.text(await driver.find('.status-left'))).includes(ENGINE_VERSION));
    await use(driver, world);
  } finally {
    await driver.stop();
    for (const child of children.reverse()) {
      if (child.exitCode === null) child.kill('SIGTERM');
    }
    rmSync(world.root, { recursive: true, force: true });
  }
}

async function checkScheme(scheme, driver) {
    const dark = await driver.script("return matchMedia('(prefers-color-scheme: dark)').matches;");
    check(dark === (scheme === 'dark'), `the page sees the ${scheme} scheme`);

    const dir = join(artifacts, scheme);
    await driver.screenshot(join(dir, 'editor.png'));

    await openOnly(driver, 'Volumes');
    const heights = [];
    for (const [what, one, other] of SAME_HEIGHT) {
      const [a, b] = [await measure(driver, one), await measure(driver, other)];
      heights.push(`${what}: ${a.height} / ${b.height}`);
      check(Math.abs(a.height - b.height) < 0.5, `${scheme}: ${what} differ in height (${a.height} px, ${b.height} px)`);
    }
    // A select wears the field's background, not the toolkit's grey.
    const [select, field] = [await measure(driver, 'select[aria-label="Mode 1"]'), await measure(driver, 'input[aria-label="Host path 1"]')];
    check(select.background === field.background, `${scheme}: select background ${select.background}, field ${field.background}`);
    console.log(`${scheme}: ${heights.join('; ')}`);

    // Tooltips are placed from the engine's own measure of their bubble: the path field's has no
    // room above the window, the add button's would run past the content's left edge.
    const placed = await driver.script(
      `document.querySelector('.path-field').focus();
       const below = document.querySelector('.path-field').parentElement.hasAttribute('data-tooltip-below');
       const add = document.querySelector('button[aria-label="Add volume mount"]');
       add.focus();
       return { below, shift: parseFloat(add.style.getPropertyValue('--tooltip-shift')) };`,
    );
    check(placed.below && placed.shift > 0, `${scheme}: tooltips placed ${JSON.stringify(placed)}`);

    const sections = await driver.script(
      "return [...document.querySelectorAll('.section-header .title')].map((title) => title.textContent.trim());",
    );
    check(sections.length === 9, `nine folding sections, found ${sections.length}`);
    const labels = new Set();
    for (const title of sections) {
      await openOnly(driver, title);
      // Every label column holds its word in the font the desktop gave the page.
      const widths = await driver.script(
        "return [...document.querySelectorAll('.label, label[for]')].map((label) => [label.textContent.trim(), label.scrollWidth, label.clientWidth]);",
      );
      for (const [text, needed, given] of widths) {
        labels.add(text);
        check(needed <= given, `${scheme}: the label "${text}" needs ${needed} px, has ${given} px`);
      }
      await driver.screenshot(join(dir, `${title.toLowerCase().replace(/[^a-z]+/g, '-')}.png`));
    }
    check(labels.has('Workspace') && labels.has('Bind address') && labels.has('Brew'), `${scheme}: labels measured: ${[...labels]}`);

    // The dialog: it takes the focus, and gives it back to the opener on Escape.
    await driver.script(
      "[...document.querySelectorAll('.actions button')].find((b) => b.textContent.trim() === 'Show Command').focus();",
    );
    await driver.keys([
      { type: 'keyDown', value: KEY.enter },
      { type: 'keyUp', value: KEY.enter },
    ]);
    await waitFor('the Command Line dialog', async () => (await driver.findAll('.command-text')).length === 1);
    const focusInside = await driver.script("return !!document.activeElement?.closest('dialog.overlay');");
    check(focusInside, `${scheme}: the dialog took the focus`);
    await driver.screenshot(join(dir, 'command-line.png'));
    await driver.keys([
      { type: 'keyDown', value: KEY.escape },
      { type: 'keyUp', value: KEY.escape },
    ]);
    await waitFor('the dialog to close', async () => (await driver.findAll('.command-text')).length === 0);
    const focused = await driver.script('return document.activeElement?.textContent.trim();');
    check(focused === 'Show Command', `${scheme}: the focus went back to Show Command, not "${focused}"`);
}

// The whole screen with the window filling it, header bar included, as on a small laptop, a
// common laptop and a desktop monitor.
const SCREENS = ['800x600', '1366x768', '1920x1080'];

async function screenshotScreen(scheme, app, screen) {
  const xvfb = await startXvfb(screen);
  try {
    await withEditor(scheme, app, xvfb.display, async (driver) => {
      const [width, height] = screen.split('x').map(Number);
      // The driver's rectangle is the content's; the X window adds the header bar and frame.
      const env = { ...process.env, DISPLAY: xvfb.display };
      const window = execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'org.pondrel.PondrelUI'], { env, encoding: 'utf8' })
        .trim()
        .split('\n')[0];
      const outer = execFileSync('xdotool', ['getwindowgeometry', '--shell', window], { env, encoding: 'utf8' });
      const size = Object.fromEntries(outer.trim().split('\n').map((line) => line.split('=')));
      const inner = await driver.script('return [innerWidth, innerHeight];');
      const fill = { x: 0, y: 0, width: width - (size.WIDTH - inner[0]), height: height - (size.HEIGHT - inner[1]) };
      await driver.call('POST', '/window/rect', fill);
      await waitFor(`the window to fill ${screen}`, async () => (await driver.script('return innerHeight;')) === fill.height);
      await driver.screenshot(join(artifacts, scheme, `window-${screen}.png`));
      execFileSync('import', ['-display', xvfb.display, '-window', 'root', join(artifacts, scheme, `screen-${screen}.png`)]);
    });
  } finally {
    xvfb.process.kill('SIGTERM');
  }
}

async function main() {
  for (const program of ['Xvfb', 'WebKitWebDriver']) {
    if (!hasProgram(program)) {
      console.log(`skipped: ${program} is not installed`);
      return 77;
    }
  }
  const app = findApp();
  const xvfb = await startXvfb();
  try {
    for (const scheme of ['light', 'dark']) await withEditor(scheme, app, xvfb.display, (driver) => checkScheme(scheme, driver));
  } finally {
    xvfb.process.kill('SIGTERM');
  }
  for (const scheme of ['light', 'dark']) {
    for (const screen of SCREENS) await screenshotScreen(scheme, app, screen);
  }
  console.log(`ok: the look in the real window, light and dark (screenshots in ${artifacts})`);
  return 0;
}

main().then(
  (status) => process.exit(status),
  (error) => {
    console.error(`FAIL: ${error.message}`);
    process.exit(1);
  },
);
