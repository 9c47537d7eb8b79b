import { describe, expect, it } from 'vitest';
import { freshLaunchConfig } from './launchDefaults';
import { reviewRows } from './launchReview';
import type { LaunchConfig, LaunchReview } from './types';

function review(current: Partial<LaunchConfig>, previous: Partial<LaunchConfig> | null): LaunchReview {
  return {
    state: previous ? 'changed' : 'new',
    current: { ...freshLaunchConfig(), ...current },
    previous: previous ? { ...freshLaunchConfig(), ...previous } : null,
    fingerprint: 'f',
  };
}

describe('reviewRows', () => {
  it.each([
    {
      what: 'a changed launch: only what changed, old beside new, what opens the container first',
      review: review(
        { memory: '16g', volumes: [{ source: '/home/u', dest: '/mnt', mode: 'rw' }], bind: '0.0.0.0' },
        { memory: '8g' },
      ),
      rows: [
        { field: 'bind', before: '127.0.0.1', after: '0.0.0.0', important: true },
        { field: 'volumes', before: '', after: '/home/u:/mnt:rw', important: true },
        { field: 'memory', before: '8g', after: '16g', important: false },
      ],
    },
    {
      what: 'a new launch: its settings; hidden values stay hidden',
      review: review(
        {
          agentArgs: '--dangerous',
          env: [{ key: 'TOKEN', value: 's3cret', hidden: true }],
          unknownLines: ['shm-size 2g'],
        },
        null,
      ),
      rows: [
        { field: 'agentArgs', before: null, after: '--dangerous', important: true },
        { field: 'env', before: null, after: 'TOKEN=(hidden)', important: true },
        { field: 'unknownLines', before: null, after: 'shm-size 2g', important: true },
      ],
    },
  ])('$what', ({ review: given, rows }) => {
    expect(
      reviewRows(given).map(({ field, before, after, important }) => ({ field, before, after, important })),
    ).toEqual(rows);
  });
});
