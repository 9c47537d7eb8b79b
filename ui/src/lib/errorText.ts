/** The text of a failure: the backend rejects with a string, the page's own code with an Error. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
