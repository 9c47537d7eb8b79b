import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ClearCacheDialog from './ClearCacheDialog.svelte';
import CommandLineDialog from './CommandLineDialog.svelte';
import MessageDialog from './MessageDialog.svelte';
import ReviewDialog from './ReviewDialog.svelte';
import { messageBoxes, showDialog, shownDialog } from '../lib/dialogs';
import { freshLaunchConfig } from '../lib/launchDefaults';
import { askToRun } from '../lib/launchReview';
import { resetServices } from '../lib/services';
import { FixtureBackend } from '../lib/testing/fixtureBackend';
import type { FileReview, LaunchFinding } from '../lib/types';

// No command is answered unless a test says what it answers.
let backend = new FixtureBackend();
beforeEach(() => {
  backend = new FixtureBackend().install();
});

const LINE = "/opt/pondrel.sh --path '/home/u/my proj' --launch default";

afterEach(() => {
  cleanup();
  resetServices();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('CommandLineDialog', () => {
  function stubClipboard(writeText: (text: string) => Promise<void>): void {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
  }

  it('copies the line and says "Copied!" for two seconds', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => {});
    stubClipboard(writeText);
    render(CommandLineDialog, { line: { text: LINE, note: '' }, onclose: () => {} });

    expect(screen.getByText(LINE).tagName).toBe('PRE');
    await fireEvent.click(screen.getByRole('button', { name: 'Copy to clipboard' }));
    expect(writeText).toHaveBeenCalledExactlyOnceWith(LINE);
    await vi.advanceTimersByTimeAsync(1999);
    expect(screen.getByRole('button', { name: 'Copied!' })).toBeTruthy();
    await vi.advanceTimersByTimeAsync(1);
    expect(screen.getByRole('button', { name: 'Copy to clipboard' })).toBeTruthy();
  });

  it('says what only the preview holds, when the backend says so', () => {
    const note = 'Only in this preview: --langs go.';
    render(CommandLineDialog, { line: { text: LINE, note }, onclose: () => {} });
    expect(screen.getByText(note)).toBeTruthy();
  });

  it('a refused clipboard leaves the button as it was', async () => {
    stubClipboard(async () => {
      throw new DOMException('denied', 'NotAllowedError');
    });
    render(CommandLineDialog, { line: { text: LINE, note: '' }, onclose: () => {} });
    await fireEvent.click(screen.getByRole('button', { name: 'Copy to clipboard' }));
    await Promise.resolve();
    expect(screen.getByRole('button', { name: 'Copy to clipboard' })).toBeTruthy();
  });

  // Every way out closes once; a click inside the box, or a drag that ends outside it, does not.
  const ways: { way: string; act: () => Promise<unknown>; closes: number }[] = [
    { way: '✕', act: () => fireEvent.click(screen.getByRole('button', { name: 'Close dialog' })), closes: 1 },
    { way: 'Close', act: () => fireEvent.click(screen.getByText('Close')), closes: 1 },
    { way: 'Escape', act: () => fireEvent.keyDown(window, { key: 'Escape' }), closes: 1 },
    {
      way: 'backdrop',
      act: async () => {
        const overlay = document.querySelector('.overlay')!;
        await fireEvent.mouseDown(overlay);
        await fireEvent.click(overlay);
      },
      closes: 1,
    },
    {
      way: 'click inside',
      act: async () => {
        const text = screen.getByText(LINE);
        await fireEvent.mouseDown(text);
        await fireEvent.click(text);
      },
      closes: 0,
    },
    {
      way: 'drag from inside to the backdrop',
      act: async () => {
        await fireEvent.mouseDown(screen.getByText(LINE));
        await fireEvent.click(document.querySelector('.overlay')!);
      },
      closes: 0,
    },
  ];
  it.each(ways)('$way closes $closes time(s)', async ({ act, closes }) => {
    const onclose = vi.fn();
    render(CommandLineDialog, { line: { text: LINE, note: '' }, onclose });
    await act();
    expect(onclose).toHaveBeenCalledTimes(closes);
  });

  it('opens, and gives the focus back to the opener when it closes', () => {
    const opener = document.body.appendChild(document.createElement('button'));
    opener.focus();
    const { unmount } = render(CommandLineDialog, { line: { text: LINE, note: '' }, onclose: () => {} });
    expect(document.querySelector('dialog')?.open).toBe(true);
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

describe('ClearCacheDialog', () => {
  beforeEach(() => {
    backend
      .answer('get_pondrel_script_path', '/opt/pondrel.sh')
      .answer('describe_clean', { command: '/usr/bin/bash /opt/pondrel.sh --clean', folder: '/ws' });
  });

  function answer(runClean: () => Promise<string>): void {
    backend.answer('run_clean', runClean);
  }

  it('names the button after the checkbox and the busy state, then shows the result', async () => {
    let finish: (output: string) => void = () => {};
    answer(() => new Promise((resolve) => (finish = resolve)));
    render(ClearCacheDialog, { onclose: () => {} });

    await fireEvent.click(screen.getByLabelText('Clear all workspaces (global)'));
    const button = screen.getByRole('button', { name: 'Clear All' }) as HTMLButtonElement;
    await fireEvent.click(button);
    expect(button.textContent?.trim()).toBe('Clearing...');
    expect(button.disabled).toBe(true);
    expect(backend.calls.at(-1)).toEqual({
      command: 'run_clean',
      args: { scriptPath: '/opt/pondrel.sh', global: true, workspace: '' },
    });

    finish('');
    await vi.waitFor(() => expect(button.textContent?.trim()).toBe('Clear All'));
    expect(button.disabled).toBe(false);
    expect(screen.getByText('Cache cleared successfully.').className).toContain('success');
  });

  it('shows what Clear will run and where before it runs, as the backend answers for the scope', async () => {
    backend.answer('describe_clean', ({ global }) =>
      global
        ? { command: '/usr/bin/bash /opt/pondrel.sh --clean-global', folder: '' }
        : { command: "/usr/bin/bash /opt/pondrel.sh --path '/my ws' --clean", folder: '/my ws' },
    );
    render(ClearCacheDialog, { onclose: () => {} });
    const preview = screen.getByLabelText('What Clear runs');
    await vi.waitFor(() =>
      expect(preview.textContent).toContain("/usr/bin/bash /opt/pondrel.sh --path '/my ws' --clean"),
    );
    expect(preview.textContent).toContain('/my ws');
    await fireEvent.click(screen.getByLabelText('Clear all workspaces (global)'));
    await vi.waitFor(() => expect(preview.textContent).toContain('--clean-global'));
    expect(preview.textContent).toContain("the app's own folder");
    expect(backend.callsOf('run_clean')).toEqual([]);
  });

  it('shows a failure in the error box and can run again', async () => {
    answer(async () => {
      throw 'Clean failed: engine down\n';
    });
    render(ClearCacheDialog, { onclose: () => {} });
    await fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    const box = await screen.findByText('Clean failed: engine down', { exact: false });
    expect(box.className).toContain('error');

    answer(async () => 'done\n');
    await fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    await screen.findByText('done', { exact: false });
    expect(document.querySelector('.result.error')).toBeNull();
  });
});

describe("the page's message boxes", () => {
  afterEach(() => {
    for (let dialog = shownDialog.get(); dialog; dialog = shownDialog.get()) dialog.answer(null);
  });

  function showShown(): void {
    const dialog = shownDialog.get();
    if (!dialog) throw new Error('no dialog');
    render(MessageDialog, { dialog });
  }

  const buttons = () => [...document.querySelectorAll('.dialog-footer button')].map((b) => b.textContent?.trim());

  it.each([
    { kind: 'suggested', focused: 'Choose Script…' },
    { kind: 'destructive', focused: 'Cancel' },
  ] as const)('a $kind question: Cancel first, the action last, $focused focused', async ({ kind, focused }) => {
    const answered = messageBoxes.confirm('Launcher not found', 'Choose it?', 'Choose Script…', kind);
    showShown();
    expect(buttons()).toEqual(['Cancel', 'Choose Script…']);
    expect(document.activeElement?.textContent?.trim()).toBe(focused);
    await fireEvent.click(screen.getByRole('button', { name: 'Choose Script…' }));
    expect(await answered).toBe(true);
  });

  it('Escape cancels, and a box asked for meanwhile shows next', async () => {
    const first = messageBoxes.confirm('First', '', 'Go');
    const second = messageBoxes.tell('Second', 'Something failed');
    showShown();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(await first).toBe(false);
    cleanup();
    expect(shownDialog.get()?.title).toBe('Second');
    showShown();
    expect(buttons()).toEqual(['Close']);
    await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await second;
    expect(shownDialog.get()).toBeNull();
  });

  it('an action that stays (Copy command) acts from the click and leaves the box open', async () => {
    const copied: string[] = [];
    void showDialog({
      title: 'Failed to launch',
      message: 'No terminal emulator found',
      cancel: 'Close',
      actions: [{ label: 'Copy command', stay: async () => (copied.push('x'), 'Copied.') }],
    });
    showShown();
    await fireEvent.click(screen.getByRole('button', { name: 'Copy command' }));
    expect(copied).toEqual(['x']);
    expect(await screen.findByText('Copied.')).toBeTruthy();
    expect(shownDialog.get()?.title).toBe('Failed to launch');
  });
});

describe('ReviewDialog', () => {
  const error: LaunchFinding = { field: 'cpus', index: null, level: 'error', message: 'CPUs "nan" is not a number.' };
  const rootMount: LaunchFinding = {
    field: 'volumes',
    index: 0,
    level: 'warning',
    message: 'Mounts the whole file system into the container.',
  };
  const planted: FileReview = {
    shared: true,
    path: '/w/.pondrel/launches/dev.conf',
    state: 'new',
    current: { ...freshLaunchConfig(), volumes: [{ source: '/', dest: '/host', mode: 'rw' }] },
    previous: null,
    fingerprint: 'f-shared',
    lines: [{ before: null, after: 'volume /:/host:rw', hidden: false }],
    linesLeftOut: 0,
    lineEndingsOnly: false,
    findings: [rootMount],
    checks: [{ field: 'volumes', reason: 'mounts a host folder read-write' }],
  };
  const crlf: FileReview = {
    ...planted,
    shared: false,
    path: '/w/.pondrel/local/launches/dev.conf',
    state: 'changed',
    previous: planted.current,
    lines: [],
    lineEndingsOnly: true,
    findings: [],
  };

  it.each([
    { what: 'no error: approving is the default', findings: [], errors: 0, focused: 'Approve and run' },
    { what: 'an error: Cancel is the default', findings: [error], errors: 1, focused: 'Cancel' },
  ])('$what', async ({ findings, errors, focused }) => {
    render(ReviewDialog);
    const answered = askToRun({
      name: 'dev',
      rebuild: false,
      files: [planted, crlf],
      reads: [],
      state: 'changed',
      findings,
      errors,
      ask: true,
    });
    await Promise.resolve();
    await new Promise((resolve) => setTimeout(resolve));
    // Each file shows what it does itself: the planted one its read-write root mount.
    const shared = screen.getByRole('region', { name: 'Shared launch file (committed to git)' });
    expect(shared.textContent).toMatch(/Volumes\s*Check: mounts a host folder read-write/);
    expect(shared.textContent).toContain('Mounts the whole file system into the container.');
    const local = screen.getByRole('region', { name: 'Local launch file (kept out of git)' });
    expect(local.textContent).toContain('Line endings changed');
    expect(local.textContent).not.toContain('Mounts the whole file system');
    expect(document.activeElement?.textContent?.trim()).toBe(focused);
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(await answered).toBe(false);
  });
});
