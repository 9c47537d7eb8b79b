/// <reference types="node" />
// What the browser tests do with the editor and look at on disk, beside the server fixture of
// harness.ts: opening the editor, the launch files and workspaces.json, the commands the page
// sends and the boxes it shows.
import type { Locator, Page } from '@playwright/test';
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

/** What a message box of the page says: its heading, and its text on the next line when it has one. */
async function boxText(box: Locator): Promise<string> {
  const title = await box.getByRole('heading').innerText();
  const field = box.getByRole('textbox');
  if ((await field.count()) > 0) return `${title} [${await field.inputValue()}]`;
  const message = box.locator('.message');
  return (await message.count()) > 0 ? `${title}\n${await message.innerText()}` : title;
}

/**
 * Answers the page's own message boxes (confirmations, prompts, failures) in order as they open:
 * true takes the default action, a text is typed into a prompt and taken, false or null (or no
 * answer queued) cancels; a failure is closed without taking an answer. Records what each said.
 */
export function answerDialogs(page: Page): { said: string[]; next: (answer: string | boolean | null) => void } {
  const answers: (string | boolean | null)[] = [];
  const said: string[] = [];
  void (async () => {
    for (let count = 1; ; count++) {
      const unseen = page.locator('dialog:has(.message-box):not([data-answered])').first();
      const box = page.locator(`dialog[data-answered="${count}"]`);
      try {
        // Waits until the page shows one, or closes.
        await unseen.waitFor({ timeout: 0 });
        await unseen.evaluate((node, mark) => node.setAttribute('data-answered', mark), String(count));
        // Recorded once answered, so a test that waits for the words also waits for the box to go.
        const text = await boxText(box);
        const buttons = box.locator('.dialog-footer button');
        if ((await buttons.count()) === 1) {
          await buttons.click();
          said.push(text);
          continue;
        }
        const answer = answers.shift();
        if (typeof answer === 'string') await box.getByRole('textbox').fill(answer);
        await (answer === null || answer === false || answer === undefined ? buttons.first() : buttons.last()).click();
        said.push(text);
      } catch {
        return;
      }
    }
  })();
  return { said, next: (answer) => answers.push(answer) };
}
