// The launch file in the desktop's hands, end to end against pondrel-serve: its path, the text
// editor and file manager (stub desktop entries that record what they were asked to open), the
// trash with Undo, Undo of an import and of a scope move, the question before hidden values go to
// Shared, and the refusal of hidden values where git would commit them. Every result is checked
// on disk.

import type { Page } from '@playwright/test';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { answerDialogs, launchFile, launchesOnDisk, openEditor } from './editorPage';
import { expect, test, type Served, type ServeOptions } from './harness';
import { stubbedServe } from './stubs';

// A stub desktop application: records its arguments, one a line, in $HOME/<name>.log.
function desktopEntry(name: string): string {
  return `[Desktop Entry]\nType=Application\nName=${name}\nExec=${name} %f\n`;
}
const recorder = (name: string) => `#!/bin/sh\nprintf '%s\\n' "$@" >> "$HOME/${name}.log"\n`;

const desktop: ServeOptions = {
  stubs: { 'stub-editor': recorder('stub-editor'), 'stub-files': recorder('stub-files') },
  homeFiles: {
    '.config/mimeapps.list':
      '[Default Applications]\ntext/plain=stub-editor.desktop\ninode/directory=stub-files.desktop\n',
    '.local/share/applications/stub-editor.desktop': desktopEntry('stub-editor'),
    '.local/share/applications/stub-files.desktop': desktopEntry('stub-files'),
  },
};

async function serveEditor(page: Page, serve: (o?: ServeOptions) => Promise<Served>, files: Record<string, string>) {
  const app = await serve(
    stubbedServe({
      workspace: files,
      stubs: desktop.stubs,
      homeFiles: desktop.homeFiles,
      // Empty XDG variables mean their defaults under the server's HOME.
      env: {
        XDG_CONFIG_HOME: '',
        XDG_DATA_HOME: '',
        // No session bus: Show in Files falls back to opening the folder.
        DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent',
      },
    }),
  );
  await openEditor(page, app);
  return app;
}

function logOf(app: Served, name: string): string[] {
  const path = join(app.home, `${name}.log`);
  return existsSync(path) ? readFileSync(path, 'utf8').split('\n').filter(Boolean) : [];
}

const selector = (page: Page) => page.getByRole('combobox', { name: 'Launch', exact: true });
const HIDDEN = '# @hidden\nenv TOKEN=s3cret\n# @hidden\nenv API_KEY=k3y\nenv PLAIN=1\n';

test('the path shows, Open in editor and Show in Files hand the file over', async ({ page, serve }) => {
  const app = await serveEditor(page, serve, { '.pondrel/launches/dev.conf': 'memory 2g\n' });
  const path = launchFile(app.workspace!, 'dev', true);
  await expect(page.getByRole('textbox', { name: 'Launch file' })).toHaveValue(path);

  await page.getByRole('button', { name: 'Open in editor' }).click();
  await expect.poll(() => logOf(app, 'stub-editor')).toEqual([path]);
  await page.getByRole('button', { name: 'Show in Files' }).click();
  await expect.poll(() => logOf(app, 'stub-files')).toEqual([join(app.workspace!, '.pondrel/launches')]);

  // A hand edit made there is read when the window gets the focus back.
  const edited = readFileSync(path, 'utf8').replace('memory 2g', 'memory 3g');
  writeFileSync(path, edited);
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await expect(page.getByRole('combobox', { name: 'Memory' })).toHaveValue('3g');
});

test('a launch file that is a link is not handed over', async ({ page, serve }) => {
  const app = await serveEditor(page, serve, { 'elsewhere.txt': 'memory 1g\n' });
  mkdirSync(join(app.workspace!, '.pondrel/launches'), { recursive: true });
  symlinkSync(join(app.workspace!, 'elsewhere.txt'), launchFile(app.workspace!, 'linked', true));
  const answer = await app
    .call('open_launch_file', { ref: { workspace: app.workspace!, name: 'linked', shared: true } })
    .catch((error: unknown) => String(error));
  expect(String(answer)).toContain('is a symbolic link');
  expect(logOf(app, 'stub-editor')).toEqual([]);
});

test('Delete goes to the trash and Undo restores the file byte for byte', async ({ page, serve }) => {
  const text = `# kept as written\r\nmemory   4g\n${HIDDEN}unknown-key 7`;
  const app = await serveEditor(page, serve, { '.pondrel/local/launches/dev.conf': text });
  const ws = app.workspace!;
  chmodSync(launchFile(ws, 'dev'), 0o600);
  const dialogs = answerDialogs(page);

  dialogs.next(true);
  await page.getByRole('button', { name: 'Delete' }).click();
  await expect.poll(() => launchesOnDisk(ws)).toEqual(['default']);
  const trash = join(app.home, '.local/share/Trash');
  expect(readFileSync(join(trash, 'files/dev.conf'), 'utf8')).toBe(text);
  expect(readdirSync(join(trash, 'info'))).toEqual(['dev.conf.trashinfo']);

  const notice = page.getByRole('status').filter({ hasText: 'Deleted "dev"' });
  await notice.getByRole('button', { name: 'Undo' }).click();
  await expect(selector(page)).toHaveValue('local:dev');
  expect(readFileSync(launchFile(ws, 'dev'), 'utf8')).toBe(text);
  expect(statSync(launchFile(ws, 'dev')).mode & 0o777).toBe(0o600);
  expect(readdirSync(join(trash, 'files'))).toEqual([]);
  await expect(notice).toHaveCount(0);
});

test('Undo is gone after ten seconds', async ({ page, serve }) => {
  // The page's clock, moved on by hand: no test waits ten seconds of real time.
  await page.clock.install();
  const app = await serveEditor(page, serve, { '.pondrel/local/launches/dev.conf': 'memory 1g\n' });
  const dialogs = answerDialogs(page);
  dialogs.next(true);
  await page.getByRole('button', { name: 'Delete' }).click();
  const undo = page.getByRole('button', { name: 'Undo' });
  await expect(undo).toBeVisible();
  await page.clock.fastForward(10_000);
  await expect(undo).toHaveCount(0);
  expect(launchesOnDisk(app.workspace!)).toEqual(['default']);
});

test('Shared with hidden values asks first; "Keep local" moves nothing', async ({ page, serve }) => {
  const app = await serveEditor(page, serve, { '.pondrel/local/launches/dev.conf': HIDDEN });
  const ws = app.workspace!;
  const question =
    'Share "dev" with its hidden values?\nShared launches are committed to git, and the launch file holds its hidden values as typed: TOKEN, API_KEY.';

  await page.getByRole('radio', { name: 'Shared' }).click();
  const box = page.getByRole('dialog', { name: 'Share "dev" with its hidden values?' });
  await expect(box).toBeVisible();
  // The safe answer is the one the keyboard is on.
  await expect(box.getByRole('button', { name: 'Keep local' })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(box).toHaveCount(0);
  expect(launchesOnDisk(ws)).toEqual(['dev']);
  expect(launchesOnDisk(ws, true)).toEqual([]);
  await expect(page.getByRole('radio', { name: 'Local' })).toBeChecked();

  // Answered by the helper from here on: the box above was answered by keyboard.
  const dialogs = answerDialogs(page);
  dialogs.next(true);
  await page.getByRole('radio', { name: 'Shared' }).click();
  await expect.poll(() => dialogs.said).toEqual([question]);
  await expect.poll(() => launchesOnDisk(ws, true)).toEqual(['dev']);
  expect(launchesOnDisk(ws)).toEqual([]);
  // Afterwards only the checks warn: each hidden key once under its row and once above the action bar.
  await page.locator('.section-header').filter({ hasText: 'Environment Variables' }).click();
  const warning = 'Shared launches are committed to git: hidden values are stored in the file.';
  await expect(page.locator('.finding', { hasText: warning })).toHaveCount(2);
  await expect(page.getByText(warning)).toHaveCount(4);

  // Undo puts it back where it was.
  await page
    .getByRole('status')
    .filter({ hasText: 'Moved "dev" to shared launches' })
    .getByRole('button', { name: 'Undo' })
    .click();
  await expect(page.getByRole('radio', { name: 'Local' })).toBeChecked();
  await expect.poll(() => launchesOnDisk(ws)).toEqual(['dev']);
  expect(launchesOnDisk(ws, true)).toEqual([]);
  expect(readFileSync(launchFile(ws, 'dev'), 'utf8')).toContain('env TOKEN=s3cret');
});

test('Undo of an import puts the variables back as they were on disk', async ({ page, serve }) => {
  const app = await serveEditor(page, serve, {
    '.pondrel/local/launches/dev.conf': 'env A=1\n',
    'app.env': 'B=2\nA=9\n',
  });
  const ws = app.workspace!;
  const before = readFileSync(launchFile(ws, 'dev'), 'utf8');
  const dialogs = answerDialogs(page);
  await page.locator('.section-header').filter({ hasText: 'Environment Variables' }).click();
  await app.queuePicks([join(ws, 'app.env')]);
  dialogs.next(true);
  await page.getByRole('button', { name: 'Import .env…' }).click();
  await expect.poll(() => readFileSync(launchFile(ws, 'dev'), 'utf8')).toContain('env A=9\nenv B=2\n');

  await page.getByRole('status').filter({ hasText: 'Imported app.env' }).getByRole('button', { name: 'Undo' }).click();
  await expect.poll(() => readFileSync(launchFile(ws, 'dev'), 'utf8')).not.toContain('env B=2');
  expect(readFileSync(launchFile(ws, 'dev'), 'utf8')).toContain('env A=1\n');
  expect(before).toBe('env A=1\n');
});

test('where git would commit the local launch, the bar says so and a hidden value is not written', async ({
  page,
  serve,
}) => {
  // A repository (as git init makes one) whose own .pondrel/local/.gitignore ignores nothing.
  const app = await serveEditor(page, serve, {
    '.git/HEAD': 'ref: refs/heads/main\n',
    '.git/objects/.keep': '',
    '.git/refs/heads/.keep': '',
    '.pondrel/local/.gitignore': '# ignores nothing\n',
    '.pondrel/local/launches/dev.conf': 'memory 1g\n',
  });
  await expect(page.getByText('Not ignored by git')).toBeVisible();
  await expect(page.getByText('Gitignored, may contain secrets')).toHaveCount(0);

  await page.locator('.section-header').filter({ hasText: 'Environment Variables' }).click();
  await page.getByRole('button', { name: 'Add environment variable' }).click();
  // Hidden as typed: the key looks like a secret.
  await page.getByLabel('Variable name 1').fill('TOKEN');
  await expect(page.getByLabel('Variable value 1')).toHaveAttribute('type', 'password');
  await page.getByLabel('Variable value 1').fill('s3cret');
  await expect(page.getByRole('alert').filter({ hasText: 'is not ignored by git' })).toContainText(
    '.pondrel/local/.gitignore hold the two lines `*` and `!.gitignore`',
  );
  expect(readFileSync(launchFile(app.workspace!, 'dev'), 'utf8')).not.toContain('s3cret');
});
