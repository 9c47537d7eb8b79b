// Keyboard handling of a combo box's preset list, kept apart from the component so that it
// can be tested without a DOM.

export interface ComboState {
  open: boolean;
  /** Index of the preset under the keyboard cursor, -1 when none. */
  highlight: number;
}

type ComboAction = { kind: 'none' } | { kind: 'state'; state: ComboState } | { kind: 'choose'; value: string };

/** The preset equal to the field's text, or -1. */
function activePreset(presets: readonly string[], value: string): number {
  return presets.indexOf(value);
}

/** The state of a list that has just opened: the cursor starts on the active preset. */
export function opened(presets: readonly string[], value: string): ComboState {
  return { open: true, highlight: activePreset(presets, value) };
}

export const closed: ComboState = { open: false, highlight: -1 };

/** What a key press in the text field does; 'none' leaves the key to the field. */
export function comboKey(key: string, state: ComboState, presets: readonly string[], value: string): ComboAction {
  const last = presets.length - 1;
  switch (key) {
    case 'ArrowDown':
      if (!state.open) return { kind: 'state', state: opened(presets, value) };
      return { kind: 'state', state: { open: true, highlight: Math.min(state.highlight + 1, last) } };
    case 'ArrowUp':
      if (!state.open) return { kind: 'state', state: opened(presets, value) };
      return { kind: 'state', state: { open: true, highlight: Math.max(state.highlight - 1, 0) } };
    case 'Enter': {
      const preset = state.open ? presets[state.highlight] : undefined;
      return preset === undefined ? { kind: 'none' } : { kind: 'choose', value: preset };
    }
    case 'Escape':
      return state.open ? { kind: 'state', state: closed } : { kind: 'none' };
    default:
      return { kind: 'none' };
  }
}
