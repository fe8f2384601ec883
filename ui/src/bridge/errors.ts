// How a failure is shown: a command's error arrives from the native side as
// its text and is shown exactly as received; an error raised in the page is
// shown as "Error: " and its message.

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return `Error: ${error.message}`;
  return `Error: ${String(error)}`;
}
