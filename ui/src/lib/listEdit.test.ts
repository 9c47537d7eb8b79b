import { describe, expect, it } from 'vitest';
import { removeAt, replaceAt } from './listEdit';

describe('list rows', () => {
  const volumes = [
    { source: '/a', dest: '/x', mode: 'ro' },
    { source: '/b', dest: '/y', mode: 'rw' },
    { source: '/c', dest: '/z', mode: 'ro' },
  ];

  it('removing the middle keeps the first and third in order', () => {
    expect(removeAt(volumes, 1)).toEqual([volumes[0], volumes[2]]);
  });

  it('replacing a field copies that one item and leaves the list alone', () => {
    const edited = replaceAt(volumes, 2, { mode: 'rw' });
    expect(edited[2]).toEqual({ source: '/c', dest: '/z', mode: 'rw' });
    expect(edited[0]).toBe(volumes[0]);
    expect(volumes[2]?.mode).toBe('ro');
  });
});
