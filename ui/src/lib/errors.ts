/** The text to show for a rejected command: the rejection itself when it is
 *  a text (the program's messages are sentences for the user), else the
 *  screen's own sentence. */
export function errorText(error: unknown, fallback: string): string {
  return typeof error === 'string' ? error : fallback;
}

/** As errorText, and an error object speaks with its own message (the
 *  support service's refusals come as errors). */
export function refusalText(error: unknown, fallback: string): string {
  return error instanceof Error ? error.message : errorText(error, fallback);
}
