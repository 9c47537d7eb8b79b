import { describe, expect, it } from 'vitest';
import { closed, comboKey, type ComboState } from './comboBox';

const presets = ['auto', '4g', '8g'];

describe('comboKey', () => {
  const cases: { name: string; key: string; state: ComboState; value: string; action: ReturnType<typeof comboKey> }[] =
    [
      {
        name: 'ArrowDown opens on the active preset',
        key: 'ArrowDown',
        state: closed,
        value: '4g',
        action: { kind: 'state', state: { open: true, highlight: 1 } },
      },
      {
        name: 'ArrowDown opens with no cursor for a typed value',
        key: 'ArrowDown',
        state: closed,
        value: '5g',
        action: { kind: 'state', state: { open: true, highlight: -1 } },
      },
      {
        name: 'ArrowDown moves from no cursor to the first',
        key: 'ArrowDown',
        state: { open: true, highlight: -1 },
        value: '5g',
        action: { kind: 'state', state: { open: true, highlight: 0 } },
      },
      {
        name: 'ArrowDown stops at the last',
        key: 'ArrowDown',
        state: { open: true, highlight: 2 },
        value: '',
        action: { kind: 'state', state: { open: true, highlight: 2 } },
      },
      {
        name: 'ArrowUp stops at the first',
        key: 'ArrowUp',
        state: { open: true, highlight: 0 },
        value: '',
        action: { kind: 'state', state: { open: true, highlight: 0 } },
      },
      {
        name: 'Enter chooses the preset under the cursor',
        key: 'Enter',
        state: { open: true, highlight: 2 },
        value: 'auto',
        action: { kind: 'choose', value: '8g' },
      },
      {
        name: 'Enter without a cursor is left to the field',
        key: 'Enter',
        state: { open: true, highlight: -1 },
        value: '',
        action: { kind: 'none' },
      },
      {
        name: 'Enter on a closed list is left to the field',
        key: 'Enter',
        state: { open: false, highlight: 1 },
        value: '',
        action: { kind: 'none' },
      },
      {
        name: 'Escape closes',
        key: 'Escape',
        state: { open: true, highlight: 1 },
        value: '',
        action: { kind: 'state', state: closed },
      },
      {
        name: 'other keys are typing',
        key: 'a',
        state: { open: true, highlight: 1 },
        value: '',
        action: { kind: 'none' },
      },
    ];
  it.each(cases)('$name', ({ key, state, value, action }) => {
    expect(comboKey(key, state, presets, value)).toEqual(action);
  });
});
