// Failures the user caused, shown in the window near where they acted until dismissed or
// resolved. The console still gets every one of them.

import { errorText } from './errorText';
import { Store } from './store';

/** Where a notice is shown: beside the workspace bar, the launch bar, or above the editor. */
export type NoticePlace = 'workspace' | 'launch' | 'editor';

export interface Notice {
  id: number;
  place: NoticePlace;
  text: string;
  /** A change just made that the notice offers to take back. */
  undo?: () => Promise<void>;
}

/** How long a change can be taken back from its notice. */
export const UNDO_MS = 10_000;

export const notices = new Store<Notice[]>([]);

let nextId = 1;

/** No notice on view (tests). */
export function resetNotices(): void {
  notices.set([]);
}

/** Logs the failure and shows "{action}: {error}" at its place; the same text is shown once. */
export function reportFailure(place: NoticePlace, action: string, error: unknown): void {
  console.error(`${action}:`, error);
  const text = `${action}: ${errorText(error)}`;
  const others = notices.get().filter((notice) => !(notice.place === place && notice.text === text));
  notices.set([...others, { id: nextId++, place, text }]);
}

export function dismissNotice(id: number): void {
  notices.set(notices.get().filter((notice) => notice.id !== id));
}

/** A later success at the same place resolves what failed there before. */
export function resolveNotices(place: NoticePlace): void {
  if (notices.get().some((notice) => notice.place === place)) {
    notices.set(notices.get().filter((notice) => notice.place !== place));
  }
}

/**
 * Says what was just done at its place, with Undo for UNDO_MS; a failed undo is reported there.
 * Dismissing the notice, or the time running out, keeps the change.
 */
export function offerUndo(place: NoticePlace, text: string, undo: () => Promise<void>): void {
  const id = nextId++;
  const notice: Notice = {
    id,
    place,
    text,
    undo: async () => {
      dismissNotice(id);
      await undo().catch((error: unknown) => reportFailure(place, 'Could not undo', error));
    },
  };
  notices.set([...notices.get().filter((shown) => shown.place !== place || shown.undo === undefined), notice]);
  setTimeout(() => dismissNotice(id), UNDO_MS);
}
