import type { LaunchProblem, LaunchView } from './types';

/** The text of a failure: the backend rejects with a string, the page's own code with an Error. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** A save the backend could not write: why, and the file as it is on disk, which Run uses. */
export class LaunchNotSaved extends Error {
  constructor(
    readonly problem: LaunchProblem,
    readonly onDisk: LaunchView,
  ) {
    super(problem.text);
  }
}

/** A failure as a LaunchProblem: the backend's own when it told one, else its text alone. */
export function problemOf(error: unknown): LaunchProblem {
  if (error instanceof LaunchNotSaved) return error.problem;
  return { text: errorText(error), path: '', line: null, openInEditor: false, chooseFolder: false, reload: false };
}
