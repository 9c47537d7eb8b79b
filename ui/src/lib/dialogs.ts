// The page's own message boxes: confirmations, prompts and failures, drawn in the app's style
// (MessageDialog.svelte) instead of the browser's alert, confirm and prompt. One shows at a time;
// a request made while another is open waits for it. Flows and components ask through
// `services.dialogs`, which tests replace.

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

/** How many dialogs are open now (DialogFrame counts them): a request from outside waits for none. */
export const openDialogCount = new Store<number>(0);

/** Resolves once no dialog is open, at once when none is. */
export function noDialogOpen(): Promise<void> {
  const closed = () => openDialogCount.get() === 0 && shownDialog.get() === null;
  if (closed()) return Promise.resolve();
  return new Promise((resolve) => {
    const check = () => {
      if (!closed()) return;
      stopFrames();
      stopBoxes();
      resolve();
    };
    const stopFrames = openDialogCount.subscribe(check);
    const stopBoxes = shownDialog.subscribe(check);
  });
}

/** The questions the page asks; `messageBoxes` asks them in the page's own boxes. */
export interface Dialogs {
  /**
   * A question with one action besides Cancel; true when the action is chosen. `cancel` names
   * the first button when keeping things as they are has a better name than "Cancel".
   */
  confirm(
    title: string,
    message: string,
    action: string,
    style?: DialogAction['style'],
    cancel?: string,
  ): Promise<boolean>;
  /**
   * Tells the user something that went wrong; resolves when the box is closed. `copyable`, a
   * command, is offered for the clipboard.
   */
  tell(title: string, message: string, copyable?: string): Promise<void>;
  /**
   * Asks for a text and acts on it while the box stays open: `act` gets the trimmed text; what
   * it throws is shown under the field, which keeps what was typed. Blank text is refused the
   * same way. Resolves to the text acted on, or null when cancelled.
   */
  prompt(
    title: string,
    label: string,
    value: string,
    action: string,
    act: (text: string) => Promise<void>,
  ): Promise<string | null>;
}

async function copyText(text: string): Promise<string> {
  try {
    await navigator.clipboard.writeText(text);
    return 'Copied. Paste it into a terminal to run the launch.';
  } catch {
    return 'The clipboard refused the command.';
  }
}

export const messageBoxes: Dialogs = {
  async confirm(title, message, action, style = 'suggested', cancel = 'Cancel') {
    return (await showDialog({ title, message, cancel, actions: [{ label: action, style }] })) !== null;
  },

  async tell(title, message, copyable) {
    const copy = copyable === undefined ? [] : [{ label: 'Copy command', stay: () => copyText(copyable) }];
    await showDialog({ title, message, cancel: 'Close', actions: copy });
  },

  async prompt(title, label, value, action, act) {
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
  },
};
