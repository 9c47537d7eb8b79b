/// <reference types="node" />
// What the browser tests do with the editor and look at on disk, beside the server fixture of
// harness.ts: opening the editor, the launch files and workspaces.json, the commands the page
// sends and the boxes it shows.
import type { Dialog, Page } from '@playwright/test';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { LaunchConfig, WorkspacesFile } from '../src/lib/types';
import { expect, type Served } from './harness';

/** Where a launch is stored. */
export function launchFile(workspace: string, name = 'default', shared = false): string {
  return join(workspace, shared ? '.pondrel/launches' : '.pondrel/local/launches', `${name}.conf`);
}

/** The launch names in one of the two launch folders, sorted. */
export function launchesOnDisk(workspace: string, shared = false): string[] {
  const folder = dirname(launchFile(workspace, 'x', shared));
  if (!existsSync(folder)) return [];
  return readdirSync(folder)
    .filter((file) => file.endsWith('.conf'))
    .map((file) => file.slice(0, -'.conf'.length))
    .sort();
}

/** The remembered workspaces as stored. */
export function registry(app: Served): WorkspacesFile {
  return JSON.parse(readFileSync(join(app.home, '.pondrel/workspaces.json'), 'utf8')) as WorkspacesFile;
}

/** Opens the page and waits for the editor. */
export async function openEditor(page: Page, app: Served): Promise<void> {
  await page.goto(app.url);
  await expect(page.getByRole('heading', { name: 'Agent & Command' })).toBeVisible();
}

/** Opens the editor on a workspace without launches, once its local "default" is written. */
export async function openNewWorkspace(page: Page, app: Served): Promise<void> {
  await openEditor(page, app);
  await expect.poll(() => existsSync(launchFile(app.workspace!))).toBe(true);
}

/** A command round trip from the page: what it sent before has been answered by then. */
export async function settle(page: Page, app: Served): Promise<void> {
  await page.evaluate(async (token) => {
    await fetch('/ipc', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Pondrel-Token': token },
      body: JSON.stringify({ kind: 'command', name: 'get_initial_workspace', args: {} }),
    });
  }, app.token);
}

function onCommand(page: Page, seen: (name: string, args: Record<string, unknown>) => void): void {
  page.on('request', (request) => {
    if (!request.url().endsWith('/ipc')) return;
    const body = request.postDataJSON() as { kind: string; name: string; args?: Record<string, unknown> };
    if (body.kind === 'command') seen(body.name, body.args ?? {});
  });
}

/** The commands the page sends from now on, in order. */
export function recordCommands(page: Page): string[] {
  const sent: string[] = [];
  onCommand(page, (name) => sent.push(name));
  return sent;
}

/** The records the page sends with save_launch from now on, in order. */
export function recordSaves(page: Page): LaunchConfig[] {
  const saves: LaunchConfig[] = [];
  onCommand(page, (name, args) => {
    if (name === 'save_launch' && args.config) saves.push(args.config as LaunchConfig);
  });
  return saves;
}

/** Accepts every box the page shows; what they said, in order. */
export function collectAlerts(page: Page): string[] {
  const alerts: string[] = [];
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    void dialog.accept();
  });
  return alerts;
}

/** Answers the page's prompt, confirmation and alert boxes in order; records what they said. */
export function answerDialogs(page: Page): { said: string[]; next: (answer: string | boolean | null) => void } {
  const answers: (string | boolean | null)[] = [];
  const said: string[] = [];
  page.on('dialog', (dialog: Dialog) => {
    said.push(dialog.type() === 'prompt' ? `${dialog.message()} [${dialog.defaultValue()}]` : dialog.message());
    const answer = dialog.type() === 'alert' ? true : answers.shift();
    if (answer === null || answer === false || answer === undefined) void dialog.dismiss();
    else void dialog.accept(typeof answer === 'string' ? answer : undefined);
  });
  return { said, next: (answer) => answers.push(answer) };
}
