import { describe, expect, it } from 'vitest';
import { eyeButton, holdsHiddenValue } from './envRules';

describe('eyeButton', () => {
  it('offers to hide a shown value and to show a hidden one', () => {
    expect(eyeButton(false)).toEqual({ icon: 'eye', tooltip: 'Hide value' });
    expect(eyeButton(true)).toEqual({ icon: 'eye-off', tooltip: 'Show value' });
  });
});

describe('holdsHiddenValue', () => {
  it.each([
    { name: 'a hidden value', env: [{ key: 'TOKEN', value: 's3cret', hidden: true }], holds: true },
    { name: 'only shown values', env: [{ key: 'TOKEN', value: 's3cret', hidden: false }], holds: false },
    { name: 'a hidden but empty value', env: [{ key: 'TOKEN', value: '', hidden: true }], holds: false },
    // A variable without a key is not written to the file.
    { name: 'a hidden value without key', env: [{ key: '', value: 'x', hidden: true }], holds: false },
  ])('$name', ({ env, holds }) => {
    expect(holdsHiddenValue(env)).toBe(holds);
  });
});
