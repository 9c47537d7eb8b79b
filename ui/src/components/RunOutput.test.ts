import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { resetServices } from '../lib/services';
import { FakeBackend } from '../lib/testing/fakeBackend';
import { promisesSettled } from '../lib/testing/flowFixture';
import { runEntry } from '../lib/testing/runEntry';
import RunOutput from './RunOutput.svelte';

let backend: FakeBackend;
const entry = runEntry({ id: '00000000000000aa' });
const id = entry.run.id;

beforeEach(() => {
  backend = new FakeBackend().install();
});

afterEach(() => {
  cleanup();
  resetServices();
});

function shown(): string {
  return document.querySelector('pre.output')?.textContent ?? '';
}

function offsetsAsked(): number[] {
  return backend.calls.filter((call) => call.command === 'read_run_log').map((call) => call.args.offset as number);
}

describe('RunOutput', () => {
  it('reads only what was appended on each tick, and redraws the unfinished line', async () => {
    backend.logs.set(id, 'one\ntw');
    backend.liveLogs.add(id);
    const view = render(RunOutput, { entry, tick: 0 });
    await promisesSettled();
    expect(shown()).toBe('one\ntw');

    backend.logs.set(id, 'one\ntwo\nthree\n');
    backend.liveLogs.delete(id);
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
