// The page's own message boxes: confirmations, prompts and failures, drawn in the app's style
// (MessageDialog.svelte) instead of the browser's alert, confirm and prompt. One shows at a time;
// a request made while another is open waits for it.

import { errorText } from './errorText';
import { Store } from './store';

export interface DialogAction {
  label: string;
  /** `suggested` is drawn as the primary button; `destructive` in red. */
  style?: 'suggested' | 'destructive';
  /**
   * Acts from the click itself (a copy to the clipboard must) and leaves the dialog open; its
   * answer is shown in the dialog.
   */
  stay?: () => Promise<string>;
}

export interface DialogRequest {
  title: string;
  message?: string;
  /** A text field, for a prompt. */
  field?: { label: string; value: string };
  /** The first button, which Escape also means: "Cancel", or "Close" when nothing is asked. */
  cancel: string;
  /** The buttons after it, left to right; the last is the default. */
  actions: DialogAction[];
  /**
   * Runs when an action that closes is chosen, with the field's text; an error text keeps the
   * dialog open with the error under the field and the text as typed.
   */
  check?: (action: number, text: string) => Promise<string | null>;
}

/** The action chosen (its position in `actions`) and the field's text; null for Cancel. */
export type DialogAnswer = { action: number; text: string } | null;

export interface ShownDialog extends DialogRequest {
  id: number;
  answer(answer: DialogAnswer): void;
}

export const shownDialog = new Store<ShownDialog | null>(null);

const waiting: ShownDialog[] = [];
let nextId = 1;

export function showDialog(request: DialogRequest): Promise<DialogAnswer> {
  return new Promise((resolve) => {
    const dialog: ShownDialog = {
      ...request,
      id: nextId++,
      answer: (answer) => {
        if (shownDialog.get() !== dialog) return;
        shownDialog.set(waiting.shift() ?? null);
        resolve(answer);
      },
    };
    if (shownDialog.get() === null) shownDialog.set(dialog);
    else waiting.push(dialog);
  });
}

/** A question with one action besides Cancel; true when the action is chosen. */
export async function confirmAction(
  title: string,
  message: string,
  action: string,
  style: DialogAction['style'] = 'suggested',
): Promise<boolean> {
  return (await showDialog({ title, message, cancel: 'Cancel', actions: [{ label: action, style }] })) !== null;
}

/** Tells the user something that went wrong; resolves when the dialog is closed. */
export async function tell(title: string, message: string): Promise<void> {
  await showDialog({ title, message, cancel: 'Close', actions: [] });
}

/**
 * Asks for a text and acts on it while the dialog stays open: `act` gets the trimmed text; what
 * it throws is shown under the field, which keeps what was typed. Blank text is refused the same
 * way. Resolves to the text acted on, or null when cancelled.
 */
export async function promptText(
  title: string,
  label: string,
  value: string,
  action: string,
  act: (text: string) => Promise<void>,
): Promise<string | null> {
  const answer = await showDialog({
    title,
    field: { label, value },
    cancel: 'Cancel',
    actions: [{ label: action, style: 'suggested' }],
    check: async (_, text) => {
      const trimmed = text.trim();
      if (!trimmed) return `Enter a ${label.toLowerCase()}.`;
      try {
        await act(trimmed);
        return null;
      } catch (error) {
        return errorText(error);
      }
    },
  });
  return answer === null ? null : answer.text.trim();
}
