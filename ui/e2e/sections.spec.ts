// The launch editor's sections against pondrel-serve: each edit must reach the launch file on
// disk after the save's pause, as the lines the launcher reads.

import type { Page } from '@playwright/test';
import { existsSync, readFileSync } from 'node:fs';
import { answerDialogs, launchFile, openEditor, openNewWorkspace, recordSaves } from './editorPage';
import { expect, test, type Served, type ServeOptions } from './harness';
import { freePort } from './ports';

/** The file's lines after its two header lines; null while it does not exist. */
function settingLines(app: Served, name = 'default', shared = false): string[] | null {
  const path = launchFile(app.workspace!, name, shared);
  if (!existsSync(path)) return null;
  return readFileSync(path, 'utf8').split('\n').slice(2, -1);
}

async function expectLines(app: Served, lines: string[], name = 'default', shared = false): Promise<void> {
  await expect.poll(() => settingLines(app, name, shared)).toEqual(lines);
}

type Serve = (options?: ServeOptions) => Promise<Served>;

async function openPage(page: Page, serve: Serve, options: ServeOptions): Promise<Served> {
  const app = await serve(options);
  await openEditor(page, app);
  return app;
}

async function openNew(page: Page, serve: Serve, options: ServeOptions = { workspace: true }): Promise<Served> {
  const app = await serve(options);
  await openNewWorkspace(page, app);
  return app;
}

/** The folding header of a section, whether or not it shows its dot. */
function header(page: Page, title: string) {
  return page.getByRole('button', { name: new RegExp(`^${title}( changed)?$`) });
}

async function openSection(page: Page, title: string): Promise<void> {
  await header(page, title).click();
  await expect(header(page, title)).toHaveAttribute('aria-expanded', 'true');
}

test('Agent & Command: agent, Auto-approve and Args; bash hides Auto-approve but keeps it', async ({ page, serve }) => {
  const app = await openNew(page, serve);
  const agent = page.getByRole('combobox', { name: 'Agent' });
  await expect(page.getByLabel('Auto-approve')).toHaveCount(0);
  await agent.selectOption('claude');
  await page.getByLabel('Auto-approve').check();
  await page.getByLabel('Args').fill('--model big');
  await expectLines(app, ['agent claude-yolo', 'agent-args --model big']);

  await agent.selectOption('bash');
  await expect(page.getByLabel('Auto-approve')).toHaveCount(0);
  await expectLines(app, ['agent bash-yolo', 'agent-args --model big']);

  await agent.selectOption('codex');
  await expect(page.getByLabel('Auto-approve')).toBeChecked();
});

test('Resources: presets by mouse and keyboard, typed text, GPU', async ({ page, serve }) => {
  const app = await openNew(page, serve);
  const memory = page.getByRole('combobox', { name: 'Memory' });
  await memory.focus();
  const memoryList = page.getByRole('listbox', { name: 'Memory presets' });
  await expect(memoryList.getByRole('option', { name: 'auto' })).toHaveClass(/active/);
  await memoryList.getByRole('option', { name: '8g' }).click();
  await expect(memoryList).toHaveCount(0);
  await expect(memory).toHaveValue('8g');

  const cpus = page.getByRole('combobox', { name: 'CPUs' });
  await cpus.focus();
  for (let i = 0; i < 3; i++) await cpus.press('ArrowDown');
  await cpus.press('Enter');
  await expect(cpus).toHaveValue('4');
  await page.getByLabel('GPU').selectOption({ label: 'NVIDIA' });
  await expectLines(app, ['memory 8g', 'cpus 4', 'gpu nvidia']);

  // Typed text is stored as typed; a click outside closes the list.
  await memory.fill('50%');
  await expect(memoryList).toBeVisible();
  await page.getByRole('heading', { name: 'Resources' }).click();
  await expect(memoryList).toHaveCount(0);
  await expectLines(app, ['memory 50%', 'cpus 4', 'gpu nvidia']);
});

test('Languages: unchecking one of all, Select None, then one language', async ({ page, serve }) => {
  const app = await openNew(page, serve);
  await openSection(page, 'Languages');
  await expect(page.getByRole('button', { name: 'Select All' })).toHaveCount(0);
  await page.getByLabel('Go', { exact: true }).uncheck();
  await expectLines(app, ['langs dotnet,cpp,java,javascript,php,python,rust']);

  await page.getByRole('button', { name: 'Select None' }).click();
  await expect(page.getByRole('button', { name: 'Select None' })).toHaveCount(0);
  await expectLines(app, ['langs none']);

  await page.getByLabel('Rust').check();
  await page.getByLabel('Python (dev tools)').check();
  await expectLines(app, ['langs rust,python']);
});

test('Docker & Caching: both switches and the cache dirs', async ({ page, serve }) => {
  const app = await openNew(page, serve);
  await openSection(page, 'Docker & Caching');
  await page.getByLabel('Enable Docker-in-Docker (DinD)').check();
  await page.getByLabel('Disable cache volumes').check();
  await page.getByLabel('Cache dirs').fill('node_modules,target');
  await expectLines(app, ['embed-docker true', 'no-cache-volumes true', 'cache-dirs node_modules,target']);
});

test('Network: bind address and ports; an empty port row is sent but gone after reload', async ({ page, serve }) => {
  const app = await openNew(page, serve);
  const port = String(await freePort());
  const saves = recordSaves(page);
  await openSection(page, 'Network');
  await page.getByLabel('Bind address').fill('0.0.0.0');
  await page.getByRole('button', { name: 'Add port mapping' }).click();
  await page.getByLabel('Host port 1').fill(port);
  await page.getByLabel('Container port 1').fill(port);
  await expectLines(app, ['bind 0.0.0.0', `port ${port}`]);

  await page.getByRole('button', { name: 'Add port mapping' }).click();
  await expect
    .poll(() => saves.at(-1)?.ports)
    .toEqual([
      { host: port, container: port },
      { host: '', container: '' },
    ]);
  await expectLines(app, ['bind 0.0.0.0', `port ${port}`]);

  await page.reload();
  // A new page starts with every section closed: the loaded values show as a dot.
  await expect(header(page, 'Network')).toHaveAccessibleName('Network changed');
  await openSection(page, 'Network');
  await expect(page.getByLabel('Host port 1')).toHaveValue(port);
  await expect(page.getByLabel('Host port 2')).toHaveCount(0);
});

test('Volumes: folder picker, mode, and removing the middle of three', async ({ page, serve }) => {
  const app = await openNew(page, serve);
  await openSection(page, 'Volumes');
  const add = page.getByRole('button', { name: 'Add volume mount' });
  for (let i = 0; i < 3; i++) await add.click();

  await app.queuePicks(['/data/one']);
  await page.getByRole('button', { name: 'Browse… for host folder 1' }).click();
  await expect(page.getByLabel('Host path 1')).toHaveValue('/data/one');
  await page.getByLabel('Container path 1').fill('/a');
  await page.getByLabel('Host path 2').fill('/two');
  await page.getByLabel('Container path 2').fill('/b');
  await page.getByLabel('Host path 3').fill('/three');
  await page.getByLabel('Container path 3').fill('/c');
  await page.getByLabel('Mode 3').selectOption('rw');
  await expectLines(app, ['volume /data/one:/a:ro', 'volume /two:/b:ro', 'volume /three:/c:rw']);

  // A cancelled picker changes nothing.
  await app.queuePicks([null]);
  await page.getByRole('button', { name: 'Browse… for host folder 2' }).click();
  await expect.poll(async () => (await app.state()).pickRequests.length).toBe(2);
  await expect(page.getByLabel('Host path 2')).toHaveValue('/two');

  await page.getByRole('button', { name: 'Remove volume mount 2' }).click();
  await expectLines(app, ['volume /data/one:/a:ro', 'volume /three:/c:rw']);
  // The picker starts in the workspace.
  const inWorkspace = { service: 'pick_folder', folder: app.workspace };
  expect((await app.state()).pickRequests).toEqual([inWorkspace, inWorkspace]);
});

test('Volumes: a long list draws a page at a time; Tab, the page buttons and a finding lead through it', async ({
  page,
  serve,
}) => {
  // Thirty mounts, the 28th with a container path the checks refuse.
  const volumes = Array.from({ length: 30 }, (_, n) => `volume /usr:${n === 27 ? 'data' : `/data/${n + 1}`}:ro`);
  const app = await openPage(page, serve, {
    workspace: { '.pondrel/local/launches/default.conf': `${volumes.join('\n')}\n` },
  });
  await page.getByRole('button', { name: 'Volumes holds an error changed' }).click();
  await expect(page.getByText('1–25 of 30 volume mounts')).toBeVisible();
  await expect(page.getByLabel('Host path 25')).toHaveValue('/usr');
  await expect(page.getByLabel('Host path 26')).toHaveCount(0);

  // The summary's finding turns to the page of its row.
  await page.getByRole('button', { name: /Container path "data" must be absolute/ }).click();
  const host28 = page.getByRole('textbox', { name: 'Host path 28' });
  await expect(host28).toBeFocused();
  await expect(host28).toHaveAttribute('aria-invalid', 'true');
  await expect(page.getByText('26–30 of 30 volume mounts')).toBeVisible();

  // Tab goes from the last row to the page buttons that can be pressed, then to "+", and back.
  const previous = page.getByRole('button', { name: 'Previous volume mounts' });
  const next = page.getByRole('button', { name: 'Next volume mounts' });
  await page.getByRole('button', { name: 'Remove volume mount 30' }).focus();
  await page.keyboard.press('Tab');
  await expect(previous).toBeFocused();
  await page.keyboard.press('Tab');
  await expect(page.getByRole('button', { name: 'Add volume mount' })).toBeFocused();
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  await expect(page.getByRole('button', { name: 'Remove volume mount 30' })).toBeFocused();

  // A page turned by keyboard puts the focus on its first row.
  await previous.focus();
  await page.keyboard.press('Enter');
  await expect(page.getByRole('textbox', { name: 'Host path 1', exact: true })).toBeFocused();
  await page.getByRole('button', { name: 'Remove volume mount 25' }).focus();
  await page.keyboard.press('Tab');
  await expect(next).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.getByRole('textbox', { name: 'Host path 26' })).toBeFocused();

  // An edit on a later page is saved with every row.
  await page.getByLabel('Container path 28').fill('/data/28');
  await expectLines(
    app,
    Array.from({ length: 30 }, (_, n) => `volume /usr:/data/${n + 1}:ro`),
  );
  await expect(host28).not.toHaveAttribute('aria-invalid');
});

test.describe('Profiles', () => {
  test('discovered in the home folder and the workspace, with badges; undiscovered names kept', async ({
    page,
    serve,
  }) => {
    const app = await openNew(page, serve, {
      homeFiles: { '.pondrel/config.work/.keep': '' },
      workspace: {
        '.pondrel/config.work/.keep': '',
        '.pondrel/config.tools.extra/.keep': '',
        '.pondrel/local/launches/default.conf': 'profiles gone\n',
      },
    });
    // "gone" is in the record only: no box, but the section shows its dot.
    await expect(header(page, 'Profiles')).toHaveAccessibleName('Profiles changed');
    await openSection(page, 'Profiles');
    await expect(page.getByLabel('work U/P')).not.toBeChecked();
    await expect(page.getByLabel('tools P')).toBeVisible();
    await expect(page.getByLabel('extra P')).toBeVisible();
    await expect(page.getByText('gone')).toHaveCount(0);

    await page.getByLabel('work U/P').check();
    await expectLines(app, ['profiles gone,work']);
    await page.getByLabel('work U/P').uncheck();
    await expectLines(app, ['profiles gone']);
  });

  test('no badges when every name is found once; the empty text when none is', async ({ page, serve }) => {
    await openNew(page, serve, { workspace: { '.pondrel/config.solo/.keep': '' } });
    await openSection(page, 'Profiles');
    await expect(page.getByLabel('solo', { exact: true })).toBeVisible();
    await expect(page.locator('.scope-badge')).toHaveCount(0);

    await openNew(page, serve, { workspace: true });
    await openSection(page, 'Profiles');
    await expect(page.getByText(/^No profiles found. A profile is a folder named config.NAME/)).toBeVisible();
  });
});

test('Configuration: agent config and the three switches', async ({ page, serve }) => {
  const app = await openNew(page, serve);
  await openSection(page, 'Configuration');
  await page.getByLabel('Agent config').selectOption({ label: 'Disabled' });
  await page.getByLabel('Git auth (inherit host git config)').check();
  await page.getByLabel('Auto-approve project config').check();
  await page.getByLabel('Skip sandbox warning').check();
  await expectLines(app, ['host-agents-config no', 'git-auth true', 'yolo-config true', 'skip-sandbox-warning true']);
});

test('Packages: the three lists as typed', async ({ page, serve }) => {
  const app = await openNew(page, serve);
  await openSection(page, 'Packages');
  await page.getByLabel('APT').fill('vim curl');
  await page.getByLabel('Brew').fill('gh');
  await page.getByLabel('Snap').fill('lxd');
  await expectLines(app, ['apt-packages vim curl', 'brew-packages gh', 'snap-packages lxd']);
});

test('Environment Variables: hiding a value writes the marker; a shared launch warns', async ({ page, serve }) => {
  const app = await openNew(page, serve);
  await openSection(page, 'Environment Variables');
  await page.getByRole('button', { name: 'Add environment variable' }).click();
  // A key that does not look like a secret: its value shows until the user hides it.
  await page.getByLabel('Variable name 1').fill('REGION');
  await page.getByLabel('Variable value 1').fill('s3cret');
  await expectLines(app, ['env REGION=s3cret']);

  await page.getByRole('button', { name: 'Hide value 1' }).click();
  await expect(page.getByLabel('Variable value 1')).toHaveAttribute('type', 'password');
  await expect(page.getByRole('button', { name: 'Show value 1' })).toHaveAttribute('data-tooltip', 'Show value');
  await expectLines(app, ['# @hidden', 'env REGION=s3cret']);

  // The checks' warning under the row: the only one once the launch is shared.
  const warning = page
    .locator('.finding')
    .filter({ hasText: 'Shared launches are committed to git: hidden values are stored in the file.' });
  await expect(warning).toHaveCount(0);
  // Hidden values going to git are asked about first.
  const dialogs = answerDialogs(page);
  dialogs.next(true);
  // The bar keeps the radio on the stored scope until the move is done: click, don't check.
  await page.getByRole('radio', { name: 'Shared' }).click();
  await expect(page.getByRole('radio', { name: 'Shared' })).toBeChecked();
  await expect(warning).toBeVisible();
  await expect.poll(() => settingLines(app, 'default', true)).toEqual(['# @hidden', 'env REGION=s3cret']);

  // Stopping for good, in a shared launch, is asked first too.
  dialogs.next(true);
  await page.getByRole('button', { name: 'Stop hiding value 1' }).click();
  await expect(warning).toHaveCount(0);
  await expectLines(app, ['env REGION=s3cret'], 'default', true);
});

test('Advanced: switches, Log keep rules and the init script picker', async ({ page, serve }) => {
  const app = await openNew(page, serve);
  await openSection(page, 'Advanced');
  await page.getByLabel('Verbose output').check();
  await page.getByLabel('Skip build').check();
  const logKeep = page.getByLabel('Log keep');
  await logKeep.fill('250');
  await expectLines(app, ['verbose true', 'skip-build true', 'log-keep 250']);
  await logKeep.fill('');
  await expectLines(app, ['verbose true', 'skip-build true']);
  await logKeep.fill('5');
  await expectLines(app, ['verbose true', 'skip-build true', 'log-keep 5']);
  await logKeep.fill('0');
  await expectLines(app, ['verbose true', 'skip-build true']);
  await logKeep.fill('99999999999');
  await expectLines(app, ['verbose true', 'skip-build true', 'log-keep 4294967295']);

  await app.queuePicks(['/scripts/init.sh']);
  await page.getByRole('button', { name: 'Browse for init script' }).click();
  await expect(page.getByRole('textbox', { name: 'Init script' })).toHaveValue('/scripts/init.sh');
  await expectLines(app, ['verbose true', 'skip-build true', 'script /scripts/init.sh', 'log-keep 4294967295']);
  expect((await app.state()).pickRequests).toEqual([
    { service: 'pick_file', filterName: 'Shell scripts', extensions: ['sh'], folder: app.workspace },
  ]);
});

test('open sections stay open when another launch is selected', async ({ page, serve }) => {
  await openPage(page, serve, {
    workspace: {
      '.pondrel/local/launches/a.conf': 'bind 0.0.0.0\n',
      '.pondrel/local/launches/b.conf': 'verbose true\n',
    },
  });
  await expect(header(page, 'Network')).toHaveAccessibleName('Network changed');
  await openSection(page, 'Network');
  await expect(page.getByLabel('Bind address')).toHaveValue('0.0.0.0');
  await page.getByRole('combobox', { name: 'Launch' }).selectOption('local:b');
  await expect(page.getByLabel('Bind address')).toHaveValue('127.0.0.1');
  await expect(header(page, 'Network')).toHaveAttribute('aria-expanded', 'true');
  await expect(header(page, 'Advanced')).toHaveAccessibleName('Advanced changed');
});
