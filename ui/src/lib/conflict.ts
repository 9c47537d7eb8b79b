// Run found the launch file changed on disk while an edit was waiting to be written: the user
// chooses whose version runs before anything is reviewed or started.

import { Store } from './store';

export type ConflictAnswer = 'reload' | 'keep' | 'cancel';

/** The launch whose file changed, waiting for the user's choice; shown by the conflict dialog. */
export const pendingConflict = new Store<{ name: string; answer(choice: ConflictAnswer): void } | null>(null);

export function askConflict(name: string): Promise<ConflictAnswer> {
  return new Promise((resolve) => {
    pendingConflict.set({
      name,
      answer(choice) {
        pendingConflict.set(null);
        resolve(choice);
      },
    });
  });
}
