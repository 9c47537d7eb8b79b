import { describe, expect, it } from 'vitest';
import { Store } from './store';

describe('Store', () => {
  it('notifies synchronously, in subscription order, on every set, never on subscribe', () => {
    const store = new Store(1);
    const seen: string[] = [];
    store.subscribe((value) => seen.push(`first ${value}`));
    const stop = store.subscribe((value) => seen.push(`second ${value}`));
    expect(seen).toEqual([]);
    store.set(1);
    stop();
    store.set(2);
    expect(seen).toEqual(['first 1', 'second 1', 'first 2']);
    expect(store.get()).toBe(2);
  });
});
