import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { notices, offerUndo, reportFailure, resetNotices, UNDO_MS } from '../lib/notices';
import Notices from './Notices.svelte';

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  resetNotices();
});
afterEach(() => {
  cleanup();
  resetNotices();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const texts = () => notices.get().map((notice) => notice.text);

describe('Notices', () => {
  it('says what was done from a live region there before it, a failure as an alert', async () => {
    render(Notices, { place: 'launch' });
    const done = screen.getByRole('status');
    offerUndo('launch', 'Deleted "dev"', async () => {});
    reportFailure('launch', 'Failed to rename launch', 'taken');
    await vi.advanceTimersByTimeAsync(0);
    expect(done.textContent).toContain('Deleted "dev"');
    // A failure is an alert of its own, said as it shows.
    const failed = screen.getByRole('alert');
    expect(failed.textContent).toContain('Failed to rename launch: taken');
    // News in the text's colour, failures in red.
    expect(done.querySelector('.notice')?.classList.contains('neutral')).toBe(true);
    expect(failed.classList.contains('neutral')).toBe(false);
  });

  // Each way of holding it, then letting go: the time stands still, then runs on from where it stood.
  it.each([
    { name: 'the pointer', hold: 'pointerEnter', release: 'pointerLeave' },
    { name: 'the focus', hold: 'focusIn', release: 'focusOut' },
  ] as const)('an Undo notice stays while $name is on it', async ({ hold, release }) => {
    render(Notices, { place: 'environment' });
    offerUndo('environment', 'Imported app.env', async () => {});
    await vi.advanceTimersByTimeAsync(UNDO_MS - 1000);
    const notice = screen.getByText('Imported app.env').closest('.notice')!;

    await fireEvent[hold](notice);
    await vi.advanceTimersByTimeAsync(5 * UNDO_MS);
    expect(texts()).toEqual(['Imported app.env']);

    await fireEvent[release](notice);
    await vi.advanceTimersByTimeAsync(999);
    expect(texts()).toEqual(['Imported app.env']);
    await vi.advanceTimersByTimeAsync(1);
    expect(texts()).toEqual([]);
  });

  it('focus moving between its buttons keeps it held', async () => {
    render(Notices, { place: 'launch' });
    offerUndo('launch', 'Deleted "dev"', async () => {});
    await vi.advanceTimersByTimeAsync(0);
    const undo = screen.getByRole('button', { name: 'Undo' });
    const dismiss = screen.getByRole('button', { name: 'Dismiss' });
    await fireEvent.focusIn(undo);
    await fireEvent.focusOut(undo, { relatedTarget: dismiss });
    await vi.advanceTimersByTimeAsync(2 * UNDO_MS);
    expect(texts()).toEqual(['Deleted "dev"']);
  });
});
