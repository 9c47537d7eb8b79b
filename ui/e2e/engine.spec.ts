// The container engine's state as the editor shows it, against pondrel-serve with a stub docker
// that can be held from answering (e2e/stubs.ts).

import { openEditor, recordCommands } from './editorPage';
import { expect, test } from './harness';
import { ENGINE_HELD, ENGINE_VERSION, StubLog, stubbedServe } from './stubs';

test('the editor shows while the engine has not answered, as "checking", and the answer follows', async ({
  page,
  serve,
}) => {
  const app = await serve(
    stubbedServe({ workspace: { '.pondrel/launches/dev.conf': 'agent claude\n' }, homeFiles: { [ENGINE_HELD]: '' } }),
  );
  const log = await new StubLog(app.home).ready();
  const sent = recordCommands(page);
  // Whether the page ever said the engine was not running, for however short a time: its text
  // or a tooltip, watched from before the first paint.
  await page.addInitScript(() => {
    const seen = window as unknown as { flashed?: boolean };
    new MutationObserver(() => {
      if (document.getElementById('app')?.innerHTML.includes('not running')) seen.flashed = true;
    }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  await openEditor(page, app);

  const run = page.getByRole('button', { name: 'Run', exact: true });
  await expect(page.locator('.status-left')).toHaveText('Checking container engine…');
  await expect(page.locator('.run-tip')).toHaveAttribute('data-tooltip', 'Checking container engine…');
  await expect(run).toBeDisabled();
  await expect(page.getByText('Docker not running')).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Why?' })).toHaveCount(0);

  log.holdEngine(false);
  await expect(page.locator('.status-left')).toHaveText(`docker ${ENGINE_VERSION}`);
  await expect(run).toBeEnabled();
  expect(await page.evaluate(() => (window as unknown as { flashed?: boolean }).flashed)).toBeUndefined();
  // Start-up asked once; nothing asked again meanwhile.
  expect(sent.filter((command) => command === 'check_docker_status')).toEqual(['check_docker_status']);
});

test('with no engine installed the status bar says so, and the help offers both engines to install', async ({
  page,
  serve,
}) => {
  const app = await serve({
    workspace: { '.pondrel/launches/dev.conf': 'agent claude\n' },
    // Neither program on PATH, no daemon at either socket.
    env: { PATH: '/nonexistent', DOCKER_HOST: 'unix:///nonexistent.sock', CONTAINER_HOST: 'unix:///nonexistent.sock' },
  });
  await openEditor(page, app);

  await expect(page.locator('.status-left')).toHaveText('No container engine found');
  await expect(page.locator('.run-tip')).toHaveAttribute('data-tooltip', 'No container engine found');
  await page.getByRole('button', { name: 'Why?' }).click();
  const help = page.getByRole('dialog', { name: 'Container Engine' });
  await expect(help.getByText('neither Docker nor Podman is installed', { exact: false })).toBeVisible();
  // This machine's packages (the tests run on Debian or Ubuntu), each with its own Copy.
  await expect(help.locator('.fix')).toHaveText(['sudo apt install docker.io', 'sudo apt install podman']);
  await expect(help.getByRole('button', { name: 'Copy sudo apt install podman' })).toBeVisible();
});
