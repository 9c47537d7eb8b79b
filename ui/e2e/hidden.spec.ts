// Hidden values end to end against pondrel-serve: the eye shows a value in its field while the
// file keeps it hidden, a key that looks like a secret is hidden as it is typed, and stopping for
// good in a shared launch is asked first. Every result is checked on disk.

import type { Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { answerDialogs, launchFile, openEditor, openNewWorkspace, settle } from './editorPage';
import { expect, test } from './harness';

async function openEnvironment(page: Page): Promise<void> {
  await page.locator('.section-header').filter({ hasText: 'Environment Variables' }).click();
}

test('the eye shows the value and the file keeps its mark; Stop hiding asks in a shared launch', async ({
  page,
  serve,
}) => {
  const app = await serve({ workspace: { '.pondrel/launches/dev.conf': '# @hidden\nenv API_TOKEN=s3cret\n' } });
  const file = launchFile(app.workspace!, 'dev', true);
  const dialogs = answerDialogs(page);
  await openEditor(page, app);
  await openEnvironment(page);
  const value = page.getByLabel('Variable value 1');
  await expect(value).toHaveAttribute('type', 'password');

  await page.getByRole('button', { name: 'Show value 1' }).click();
  await expect(value).toHaveAttribute('type', 'text');
  await expect(value).toHaveValue('s3cret');
  // Edited while shown, it is written hidden still.
  await value.fill('s3cret2');
  await expect.poll(() => readFileSync(file, 'utf8')).toContain('# @hidden\nenv API_TOKEN=s3cret2\n');

  dialogs.next(false);
  await page.getByRole('button', { name: 'Stop hiding value 1' }).click();
  await expect
    .poll(() => dialogs.said)
    .toEqual([
      'Stop hiding API_TOKEN?\n"dev" is a shared launch, committed to git: the value of API_TOKEN will show to everyone who opens it, and its file will no longer mark the value hidden.',
    ]);
  await settle(page, app);
  expect(readFileSync(file, 'utf8')).toContain('# @hidden\nenv API_TOKEN=s3cret2\n');

  dialogs.next(true);
  await page.getByRole('button', { name: 'Stop hiding value 1' }).click();
  await expect.poll(() => readFileSync(file, 'utf8')).not.toContain('# @hidden');
  expect(readFileSync(file, 'utf8')).toContain('env API_TOKEN=s3cret2\n');
  await expect(page.getByRole('button', { name: 'Show value 1' })).toHaveCount(0);
  await expect(value).toHaveAttribute('type', 'text');
});

test('a key typed to look like a secret is hidden as it is typed, and says so', async ({ page, serve }) => {
  const app = await serve({ workspace: true });
  await openNewWorkspace(page, app);
  await openEnvironment(page);
  const add = page.getByRole('button', { name: 'Add environment variable' });
  await add.click();
  await page.getByLabel('Variable name 1').pressSequentially('GITHUB_TOKEN');
  await expect(page.getByLabel('Variable value 1')).toHaveAttribute('type', 'password');
  await expect(
    page.locator('.hidden-note', {
      hasText: 'Hidden as typed: GITHUB_TOKEN looks like a secret. The eye shows the value here.',
    }),
  ).toBeVisible();
  await page.getByLabel('Variable value 1').fill('ghp_1');

  // A plain key stays as it was.
  await add.click();
  await page.getByLabel('Variable name 2').pressSequentially('REGION');
  await page.getByLabel('Variable value 2').fill('north');
  await expect(page.getByLabel('Variable value 2')).toHaveAttribute('type', 'text');
  await expect
    .poll(() => readFileSync(launchFile(app.workspace!), 'utf8'))
    .toContain('# @hidden\nenv GITHUB_TOKEN=ghp_1\nenv REGION=north\n');
});
