// Message boxes answered by the test: every question is logged, and answered as set beforehand.

import type { Dialogs } from '../dialogs';

export class FakeDialogs implements Dialogs {
  /** Each box that told something, as "title: message". */
  told: string[] = [];
  /** The command each of those offered for the clipboard. */
  copyable: (string | undefined)[] = [];
  /** The message of each question asked. */
  questions: string[] = [];
  /** What every question is answered: true chooses the action, false cancels. */
  confirms = false;
  /** Answers for the next questions, in order, before `confirms` applies. */
  answers: boolean[] = [];
  /** What the prompts are answered, in order: a text typed, or null for Cancel. */
  typed: (string | null)[] = [];

  async confirm(_title: string, message: string): Promise<boolean> {
    this.questions.push(message);
    return this.answers.shift() ?? this.confirms;
  }

  async tell(title: string, message: string, copyable?: string): Promise<void> {
    this.told.push(`${title}: ${message}`);
    this.copyable.push(copyable);
  }

  async prompt(
    _title: string,
    _label: string,
    _value: string,
    _action: string,
    act: (text: string) => Promise<void>,
  ): Promise<string | null> {
    const text = this.typed.shift()?.trim();
    if (!text) return null;
    await act(text);
    return text;
  }
}
