// Pre-flight checks and .env import against pondrel-serve: findings beside the fields and above
// the action bar, the one dialog before running a launch with errors, and variables from a file.

import type { Page } from '@playwright/test';
import { readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:net';
import { join } from 'node:path';
import { answerDialogs, launchFile, openNewWorkspace, settle } from './editorPage';
import { expect, test } from './harness';
import { StubLog, stubbedServe } from './stubs';

const runButton = (page: Page) => page.getByRole('button', { name: 'Run', exact: true });

async function openSection(page: Page, name: string): Promise<void> {
  await page.getByRole('button', { name, exact: true }).click();
}

// A port some other program listens on, on the loopback address the launch binds.
async function takenPort(): Promise<{ port: number; server: Server }> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('no port');
  return { port: address.port, server };
}

test('findings show beside the fields and above the action bar; Run asks before starting with errors', async ({
  page,
  serve,
}) => {
  const app = await serve(stubbedServe({ workspace: true }));
  const log = await new StubLog(app.home).ready();
  const { port, server } = await takenPort();
  try {
    const dialogs = answerDialogs(page);
    await openNewWorkspace(page, app);
    await openSection(page, 'Network');
    await page.getByRole('button', { name: 'Add port mapping' }).click();
    await page.getByRole('textbox', { name: 'Host port 1' }).fill(String(port));
    await page.getByRole('textbox', { name: 'Container port 1' }).fill('70000');
    await page.getByRole('textbox', { name: 'Bind address' }).fill('0.0.0.0');

    const inUse = `Host port ${port} is already in use on 0.0.0.0: another program listens on it.`;
    const badContainer = 'Container port "70000" is not a port from 1 to 65535.';
    const exposed = 'Bind 0.0.0.0 exposes every published port to the network, not only to this machine.';
    for (const message of [inUse, badContainer, exposed]) {
      await expect(page.locator('.finding', { hasText: message })).toBeVisible();
    }
    const summary = page.getByRole('status', { name: 'Launch checks' });
    await expect(summary).toContainText('2 errors, 1 warning');
    await expect(summary).toContainText(`Network: ${inUse}`);

    // Declined: nothing starts. Accepted: the launcher runs.
    await runButton(page).click();
    const dialog = page.getByRole('dialog', { name: 'Run "default" with problems?' });
    await expect(dialog.getByRole('region', { name: 'Checks before running' }).getByRole('listitem')).toHaveText([
      `Error: ${badContainer}`,
      `Error: ${inUse}`,
      `Warning: ${exposed}`,
    ]);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await settle(page, app);
    expect(log.launcherArgs()).toBeNull();
    await runButton(page).click();
    await dialog.getByRole('button', { name: 'Run anyway' }).click();
    await expect.poll(() => log.launcherArgs()).not.toBeNull();
    expect(dialogs.said).toEqual([]);

    // Mended: the findings go.
    await page.getByRole('textbox', { name: 'Container port 1' }).fill('80');
    await page.getByRole('textbox', { name: 'Bind address' }).fill('127.0.0.1');
    await expect(page.locator('.finding', { hasText: badContainer })).toHaveCount(0);
    await expect(page.locator('.finding', { hasText: exposed })).toHaveCount(0);
  } finally {
    server.close();
  }
});

test('a hand-edited file: values the launcher cannot take are shown as written, each with its error', async ({
  page,
  serve,
}) => {
  const app = await serve(
    stubbedServe({
      workspace: {
        '.pondrel/local/launches/default.conf': [
          'agent notanagent',
          "agent-args --model 'opus 4",
          'cpus nan',
          'gpu banana',
          'langs go,kotlin',
          'env NOEQUALS',
          '',
        ].join('\n'),
      },
    }),
  );
  await openNewWorkspace(page, app);
  await expect(page.getByRole('combobox', { name: 'Agent' })).toHaveValue('notanagent');
  await expect(page.getByRole('combobox', { name: 'Agent' })).toHaveAttribute('aria-invalid', 'true');
  await expect(page.getByRole('combobox', { name: 'GPU' })).toHaveValue('banana');
  const summary = page.getByRole('status', { name: 'Launch checks' });
  await expect(summary).toContainText('5 errors, 1 warning');
  for (const text of [
    'Agent & Command: Agent "notanagent" is not one of',
    'Agent & Command: A single quote in the agent arguments is not closed.',
    'Resources: CPUs "nan" is not a number',
    'Resources: GPU "banana" is not one of',
    'Languages: Language "kotlin" is not one of',
    'Launch file: The line "env NOEQUALS" sets no variable',
  ]) {
    await expect(summary).toContainText(text);
  }
  // The section shows its change and its error while folded.
  await page.getByRole('button', { name: 'Languages holds an error changed' }).click();
  await expect(page.getByRole('checkbox', { name: 'kotlin' })).toBeChecked();
  await expect(page.getByRole('checkbox', { name: 'kotlin' })).toHaveAttribute('aria-invalid', 'true');
  // Nothing was lost on the way: the file still says what it said.
  expect(readFileSync(launchFile(app.workspace!, 'default', false), 'utf8')).toContain('langs go,kotlin');

  // Quoted as a shell quotes, the words reach the launcher as written: one word "opus 4".
  await page.getByLabel('Args').fill("--model 'opus 4'");
  await expect(summary).not.toContainText('agent arguments');
  await page.getByRole('button', { name: 'Show Command' }).click();
  await expect(page.getByRole('dialog', { name: 'Command Line' }).locator('.command-text')).toContainText(
    "notanagent -- --model 'opus 4'",
  );
});

test("Import .env refuses a link into the kernel's files, and nothing changes", async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  await openNewWorkspace(page, app);
  await openSection(page, 'Environment Variables');
  await page.getByRole('button', { name: 'Add environment variable' }).click();
  await page.getByRole('textbox', { name: 'Variable name 1' }).fill('REGION');
  await page.getByRole('textbox', { name: 'Variable value 1' }).fill('south');
  await expect.poll(() => readFileSync(launchFile(app.workspace!), 'utf8')).toContain('env REGION=south\n');
  const before = readFileSync(launchFile(app.workspace!), 'utf8');
  const dialogs = answerDialogs(page);
  // /proc/self/environ would be the server's own environment, secrets included.
  const cases = [
    { target: '/proc/self/environ', link: 'environ.env', dir: '/proc' },
    { target: '/dev/zero', link: 'zero.env', dir: '/dev' },
  ];
  for (const { target, link, dir } of cases) {
    const envFile = join(app.root, link);
    symlinkSync(target, envFile);
    await app.queuePicks([envFile]);
    await page.getByRole('button', { name: 'Import .env…' }).click();
    await expect(page.getByRole('alert').filter({ hasText: 'Could not import the file' })).toHaveText(
      `Could not import the file: ${envFile} lies in ${dir}, not a .env file; nothing imported`,
    );
  }
  await expect(page.getByRole('textbox', { name: 'Variable name 2' })).toHaveCount(0);
  await expect(page.getByRole('textbox', { name: 'Variable value 1' })).toHaveValue('south');
  await expect(page.getByRole('status').filter({ hasText: 'Imported' })).toHaveCount(0);
  await settle(page, app);
  expect(readFileSync(launchFile(app.workspace!), 'utf8')).toBe(before);
  expect(dialogs.said).toEqual([]);
});

test('Import .env adds the variables, updates those present and hides secret-looking ones', async ({ page, serve }) => {
  const app = await serve(stubbedServe({ workspace: true }));
  const envFile = join(app.root, 'service.env');
  writeFileSync(envFile, '# service\nexport REGION=north\nAPI_TOKEN="t0k\\"en"\nDEBUG=1 # on\n');
  await openNewWorkspace(page, app);
  await openSection(page, 'Environment Variables');
  await page.getByRole('button', { name: 'Add environment variable' }).click();
  await page.getByRole('textbox', { name: 'Variable name 1' }).fill('REGION');
  await page.getByRole('textbox', { name: 'Variable value 1' }).fill('south');

  // Shown first, nothing changes on a cancel.
  const dialogs = answerDialogs(page);
  const preview = `Import variables?\nFrom ${envFile}, outside the workspace\n\nThe file holds 3 variables:\n\nREGION (replaces the value here)\nAPI_TOKEN (hidden)\nDEBUG`;
  dialogs.next(false);
  await app.queuePicks([envFile]);
  await page.getByRole('button', { name: 'Import .env…' }).click();
  await expect.poll(() => dialogs.said).toEqual([preview]);
  await expect(page.getByRole('textbox', { name: 'Variable value 1' })).toHaveValue('south');
  await expect(page.getByRole('textbox', { name: 'Variable name 2' })).toHaveCount(0);

  dialogs.next(true);
  await app.queuePicks([envFile]);
  await page.getByRole('button', { name: 'Import .env…' }).click();
  await expect(page.getByRole('status').filter({ hasText: 'Imported 3 variables, 1 hidden' })).toBeVisible();
  await expect(page.getByRole('textbox', { name: 'Variable name 3' })).toHaveValue('DEBUG');
  await expect(page.getByRole('textbox', { name: 'Variable value 1' })).toHaveValue('north');
  await expect(page.getByRole('textbox', { name: 'Variable name 2' })).toHaveValue('API_TOKEN');
  await expect
    .poll(() => readFileSync(launchFile(app.workspace!), 'utf8'))
    .toContain('env REGION=north\n# @hidden\nenv API_TOKEN=t0k"en\nenv DEBUG=1\n');
  expect((await app.state()).pickRequests.at(-1)).toEqual({
    service: 'pick_file',
    filterName: 'Environment files',
    extensions: ['env'],
    // In the workspace, dot files listed, its own .env offered first.
    folder: app.workspace,
    offer: `${app.workspace}/.env`,
    showHidden: true,
  });
});
