import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { resetServices } from '../lib/services';
import { FixtureBackend } from '../lib/testing/fixtureBackend';
import { runEntry } from '../lib/testing/runEntry';
import type { RunChanges as Changes } from '../lib/types';
import RunChanges from './RunChanges.svelte';

afterEach(() => {
  cleanup();
  resetServices();
});

const CHANGES: Changes = {
  reason: '',
  note: 'Still running: what changed so far.',
  commits: [{ hash: 'a'.repeat(40), subject: '<b>fix</b>' }],
  moreCommits: 3,
  files: [
    { path: 'src/<i>a</i>.ts', kind: 'modified', from: '', before: false },
    { path: 'old.txt', kind: 'deleted', from: '', before: false },
  ],
  moreFiles: 0,
};

async function openBlock(): Promise<void> {
  const details = document.querySelector('details');
  if (!details) throw new Error('no details');
  details.open = true;
  await fireEvent(details, new Event('toggle'));
}

describe('RunChanges', () => {
  // Every run of a long history has the block: git is asked only for the one opened.
  it('asks only when opened, lists as text, and opens the path as answered', async () => {
    const backend = new FixtureBackend({ run_changes: CHANGES, open_run_change: null }).install();
    render(RunChanges, { entry: runEntry({ id: 'feedfacefeedface' }) });
    expect(backend.calls).toEqual([]);

    await openBlock();
    expect(await screen.findByText('Still running: what changed so far.')).toBeTruthy();
    expect(backend.calls).toEqual([{ command: 'run_changes', args: { runId: 'feedfacefeedface' } }]);
    expect(screen.getByText('<b>fix</b>', { exact: false })).toBeTruthy();
    expect(screen.getByText('and 3 more')).toBeTruthy();
    // A deleted file is named, not offered.
    expect(screen.queryByRole('button', { name: 'old.txt' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'src/<i>a</i>.ts' }));
    expect(backend.calls.at(-1)).toEqual({
      command: 'open_run_change',
      args: { runId: 'feedfacefeedface', path: 'src/<i>a</i>.ts' },
    });
  });

  it('shows the reason, and a refused open', async () => {
    const backend = new FixtureBackend({
      run_changes: { ...CHANGES, note: '', files: [{ path: 'a.txt', kind: 'added', from: '', before: true }] },
    })
      .fail('open_run_change', 'a.txt is reached through a symbolic link; not opened')
      .install();
    render(RunChanges, { entry: runEntry({}, { state: 'ended', exitStatus: 0 }) });
    await openBlock();
    await fireEvent.click(await screen.findByRole('button', { name: 'a.txt' }));
    expect(await screen.findByRole('alert')).toHaveProperty(
      'textContent',
      'a.txt is reached through a symbolic link; not opened',
    );
    cleanup();
    backend.answer('run_changes', { ...CHANGES, reason: 'Not a git work tree' });
    render(RunChanges, { entry: runEntry({}) });
    await openBlock();
    expect(await screen.findByText('Not a git work tree')).toBeTruthy();
    expect(screen.queryByText('Commits')).toBeNull();
  });
});
