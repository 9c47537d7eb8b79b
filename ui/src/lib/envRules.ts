// The Environment Variables section's rules beyond plain row editing.
import type { EnvVar } from './types';

const SHOWN_ICON = '\u{1F441}';
const HIDDEN_ICON = '\u{1F441}\u0338';

export function eyeButton(hidden: boolean): { icon: string; tooltip: string } {
  return hidden ? { icon: HIDDEN_ICON, tooltip: 'Show value' } : { icon: SHOWN_ICON, tooltip: 'Hide value' };
}

/** Whether a shared launch would commit a value the user asked to hide. */
export function holdsHiddenValue(env: readonly EnvVar[]): boolean {
  return env.some((item) => item.hidden && item.key !== '' && item.value !== '');
}
