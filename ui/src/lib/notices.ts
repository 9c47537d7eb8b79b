// Failures the user caused, shown in the window near where they acted until dismissed or
// resolved. The console still gets every one of them.

import { errorText } from './errorText';
import { Store } from './store';

/**
 * Where a notice is shown: beside the workspace bar, the launch bar, above the editor, or under
 * the environment variables (what their import did).
 */
export type NoticePlace = 'workspace' | 'launch' | 'editor' | 'environment';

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

// The countdowns of the Undo notices on view: what is left of the time, from when it last started.
interface Countdown {
  left: number;
  since: number;
  timer: ReturnType<typeof setTimeout> | undefined;
}
const countdowns = new Map<number, Countdown>();

/** No notice on view (tests). */
export function resetNotices(): void {
  for (const countdown of countdowns.values()) clearTimeout(countdown.timer);
  countdowns.clear();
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
  clearTimeout(countdowns.get(id)?.timer);
  countdowns.delete(id);
  notices.set(notices.get().filter((notice) => notice.id !== id));
}

/**
 * An Undo notice under the pointer or holding the focus stays: its time stands still while
 * `held`, and runs on from where it stood once let go.
 */
export function holdNotice(id: number, held: boolean): void {
  const countdown = countdowns.get(id);
  if (!countdown || held === (countdown.timer === undefined)) return;
  if (held) {
    clearTimeout(countdown.timer);
    countdown.timer = undefined;
    countdown.left -= Date.now() - countdown.since;
  } else {
    countdown.since = Date.now();
    countdown.timer = setTimeout(() => dismissNotice(id), countdown.left);
  }
}

/** A later success at the same place resolves what failed there before. */
export function resolveNotices(place: NoticePlace): void {
  const resolved = notices.get().filter((notice) => notice.place === place);
  if (resolved.length === 0) return;
  for (const { id } of resolved) {
    clearTimeout(countdowns.get(id)?.timer);
    countdowns.delete(id);
  }
  notices.set(notices.get().filter((notice) => notice.place !== place));
}

/**
 * Says what was just done at its place, with Undo for UNDO_MS (longer while held, see
 * holdNotice); a failed undo is reported there. Dismissing the notice, or the time running out,
 * keeps the change.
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
  for (const shown of notices.get()) {
    if (shown.place === place && shown.undo !== undefined) dismissNotice(shown.id);
  }
  notices.set([...notices.get(), notice]);
  countdowns.set(id, { left: UNDO_MS, since: Date.now(), timer: setTimeout(() => dismissNotice(id), UNDO_MS) });
}
