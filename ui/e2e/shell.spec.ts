import { request as httpRequest } from 'node:http';
import { defaultLaunchConfig } from '../src/lib/launchDefaults';
import { test, expect } from './harness';

// Calls the server from inside the page, the way the page's bridge client does.
async function callFromPage(
  page: import('@playwright/test').Page,
  body: unknown,
  token?: string,
): Promise<{ status: number; body: unknown }> {
  return page.evaluate(
    async ({ body, token }) => {
      const headers: Record<string, string> = { 'Content-Type': 'application/json' };
      if (token !== undefined) headers['X-Pondrel-Token'] = token;
      const response = await fetch('/ipc', { method: 'POST', headers, body: JSON.stringify(body) });
      return { status: response.status, body: await response.json() };
    },
    { body, token },
  );
}

test('serves the page as one document, its script and style inside, and the logo', async ({ page, serve }) => {
  const app = await serve();
  const responses = new Map<string, { status: number; type: string }>();
  page.on('response', (response) => {
    const url = new URL(response.url());
    responses.set(url.pathname, { status: response.status(), type: response.headers()['content-type'] ?? '' });
  });
  await page.goto(app.url);

  await expect(page).toHaveTitle('Pondrel');
  expect(await page.locator('html').getAttribute('lang')).toBe('en');
  await expect(page.locator('#app')).toHaveCount(1);
  // The inline script ran under the server's policy.
  await expect(page.locator('#app > *').first()).toBeAttached();

  // Nothing but the document is asked for: no script, style sheet or image of its own.
  expect([...responses.keys()].filter((path) => /\.(js|css|png)$/.test(path))).toEqual([]);
  expect(responses.get('/')?.type).toBe('text/html; charset=utf-8');
  await expect(page.locator('head > script[type="module"]:not([src])')).toHaveCount(1);
  await expect(page.locator('head > style')).toHaveCount(1);
  await expect(page.locator('link[rel="stylesheet"]')).toHaveCount(0);
  // The header's logo comes with the script.
  expect(await page.locator('head > script').textContent()).toContain('data:image/png;base64,');

  // The window's own icon, where the desktop has none installed.
  const logo = await page.request.get(`${app.origin}/logo.png`);
  expect(logo.status()).toBe(200);
  expect(logo.headers()['content-type']).toBe('image/png');
  const png = await logo.body();
  expect(png.readUInt32BE(16)).toBe(128); // width
  expect(png.readUInt32BE(20)).toBe(128); // height

  for (const path of ['/nothing.js', '/assets/', '/src/main.ts', '/../etc/passwd']) {
    const missing = await page.request.get(`${app.origin}${path}`);
    expect(missing.status(), path).toBe(404);
  }
});

test('answers commands with a value or with their error text', async ({ page, serve }) => {
  const app = await serve({ workspace: true });
  await page.goto(app.url);
  const call = (name: string, args: Record<string, unknown>) =>
    callFromPage(page, { kind: 'command', name, args }, app.token);

  expect(await call('get_initial_workspace', {})).toEqual({
    status: 200,
    body: { ok: { path: app.workspace, problem: '' } },
  });
  expect(await call('validate_workspace_path', { path: app.workspace })).toEqual({ status: 200, body: { ok: true } });
  expect(await call('validate_workspace_path', { path: '' })).toEqual({ status: 200, body: { ok: false } });

  expect(await call('Load_Workspaces', {})).toEqual({
    status: 200,
    body: { error: 'command Load_Workspaces not found' },
  });
  const refused = await call('validate_workspace_path', { path: 7 });
  expect(refused.body).toEqual({
    error: 'invalid args `path` for command `validate_workspace_path`: invalid type: integer `7`, expected a string',
  });
  const malformed = await callFromPage(page, { kind: 'event', name: 'x' }, app.token);
  expect(malformed.body).toEqual({
    error: expect.stringMatching(/^malformed message: unknown variant `event`/),
  });
});

test("the page's default record is the backend's record of a launch without a file", async ({ serve }) => {
  const app = await serve({ workspace: true });
  const loaded = await app.call('load_launch', { ref: { workspace: app.workspace, name: 'missing', shared: false } });
  expect(loaded).toEqual(defaultLaunchConfig);
});

test('answers an asynchronous command', async ({ page, serve }) => {
  const app = await serve({ stubs: { docker: '#!/bin/sh\nsleep 0.3\necho 27.0.1\n' } });
  await page.goto(app.url);
  const [first, second] = await Promise.all([
    callFromPage(page, { kind: 'command', name: 'check_docker_status', args: {} }, app.token),
    callFromPage(page, { kind: 'command', name: 'check_docker_status', args: {} }, app.token),
  ]);
  for (const answer of [first, second]) {
    expect(answer).toEqual({
      status: 200,
      body: { ok: { running: true, engine: 'docker', version: '27.0.1', label: 'docker 27.0.1' } },
    });
  }
});

test('refuses calls without the token and requests for another host', async ({ page, serve }) => {
  const app = await serve();
  await page.goto(app.url);
  const command = { kind: 'command', name: 'load_workspaces', args: {} };
  for (const token of [undefined, '', 'x'.repeat(32), app.token.toUpperCase()]) {
    expect(await callFromPage(page, command, token), String(token)).toEqual({
      status: 403,
      body: { error: 'refused: missing or wrong X-Pondrel-Token' },
    });
  }
  expect((await callFromPage(page, command, app.token)).status).toBe(200);

  const test = await page.request.get(`${app.origin}/test/state`);
  expect(test.status()).toBe(403);

  const port = new URL(app.origin).port;
  for (const host of [`localhost:${port}`, `attacker.example:${port}`, '127.0.0.1']) {
    const status = await new Promise<number>((resolve, reject) => {
      const request = httpRequest({ host: '127.0.0.1', port, path: '/', headers: { Host: host } }, (response) => {
        response.resume();
        resolve(response.statusCode ?? 0);
      });
      request.on('error', reject);
      request.end();
    });
    expect(status, host).toBe(403);
  }
});

test('pickers answer from the test queue and the last title is kept', async ({ page, serve }) => {
  const app = await serve();
  await page.goto(app.url);
  const service = (name: string, args: Record<string, unknown>) =>
    callFromPage(page, { kind: 'service', name, args }, app.token).then((answer) => answer.body);

  await app.queuePicks(['/picked/folder', null, '/picked/launcher.sh']);
  expect(await service('pick_folder', {})).toEqual({ ok: '/picked/folder' });
  expect(await service('pick_folder', {})).toEqual({ ok: null });
  expect(await service('pick_file', { filterName: 'Scripts', extensions: ['sh', 'ps1'] })).toEqual({
    ok: '/picked/launcher.sh',
  });
  expect(await service('pick_folder', {})).toEqual({ ok: null }); // queue empty: a cancel
  expect(await service('set_title', { title: 'Api: dev - Pondrel' })).toEqual({ ok: null });
  expect(await service('set_title', {})).toEqual({
    error: 'invalid args for service `set_title`: missing field `title`',
  });

  const state = await app.state();
  expect(state.title).toBe('Api: dev - Pondrel');
  expect(state.pendingPicks).toBe(0);
  expect(state.pickRequests.slice(-4)).toEqual([
    { service: 'pick_folder' },
    { service: 'pick_folder' },
    { service: 'pick_file', filterName: 'Scripts', extensions: ['sh', 'ps1'] },
    { service: 'pick_folder' },
  ]);
});
