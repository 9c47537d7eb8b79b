import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { resetServices } from '../lib/services';
import { FixtureBackend } from '../lib/testing/fixtureBackend';
import { promisesSettled } from '../lib/testing/flowFixture';
import { runEntry } from '../lib/testing/runEntry';
import type { OutputSpan, RunLogRead } from '../lib/types';
import RunOutput from './RunOutput.svelte';

let backend: FixtureBackend;
const entry = runEntry({ id: '00000000000000aa' });

const spans = (text: string): OutputSpan[] =>
  text ? [{ text, fg: null, bg: null, bold: false, underline: false }] : [];
const NOT_KEPT: RunLogRead = {
  kept: false,
  text: [],
  pending: [],
  from: 0,
  offset: 0,
  size: 0,
  live: false,
  cut: false,
};

beforeEach(() => {
  backend = new FixtureBackend({ read_run_log: NOT_KEPT }).install();
});

afterEach(() => {
  cleanup();
  resetServices();
});

function shown(): string {
  return document.querySelector('pre.output')?.textContent ?? '';
}

function offsetsAsked(): number[] {
  return backend.callsOf('read_run_log').map((args) => args.offset);
}

describe('RunOutput', () => {
  it('reads only what was appended on each tick, and redraws the unfinished line', async () => {
    // Live: the complete lines, and the unfinished one apart.
    const read = { kept: true, cut: false, size: 6, live: true };
    backend.answer('read_run_log', { ...read, text: spans('one\n'), pending: spans('tw'), from: 0, offset: 4 });
    const view = render(RunOutput, { entry, tick: 0 });
    await promisesSettled();
    expect(shown()).toBe('one\ntw');

    backend.answer('read_run_log', {
      ...read,
      text: spans('two\nthree\n'),
      pending: [],
      from: 4,
      offset: 14,
      size: 14,
      live: false,
    });
    await view.rerender({ entry, tick: 1 });
    await promisesSettled();
    expect(shown()).toBe('one\ntwo\nthree\n');
    expect(offsetsAsked()).toEqual([0, 4]);
  });

  it('says when no output was kept', async () => {
    render(RunOutput, { entry, tick: 0 });
    expect(await screen.findByText('No output was kept.')).toBeTruthy();
  });
});
