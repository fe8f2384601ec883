// Which dialog the page shows: one value, so two never stand over each
// other. The page's actions open theirs in place of the one shown (a modal
// dialog leaves the page behind it out of reach, so only the dialog itself
// can open another, as the palette does). What opens later on its own, an
// answer or a launch's failed requests, and what a shortcut opens, never
// takes the place of a dialog the user is in.
import type { RunRequest } from "../records";

export type Dialog =
  | { kind: "add"; scan: boolean }
  | { kind: "review"; requests: RunRequest[] }
  | { kind: "editor"; projectId: string }
  | { kind: "palette" }
  | { kind: "removal"; projectId: string }
  | { kind: "help" }
  | { kind: "portOwner"; owner: string };

/** A dialog that arrives later: shown unless another kind is open meanwhile. */
export function offered(current: Dialog | null, next: Dialog): Dialog | null {
  return current === null || current.kind === next.kind ? next : current;
}

/** ⌘K: opens the palette, closes the palette, and leaves any other dialog alone. */
export function toggledPalette(current: Dialog | null): Dialog | null {
  if (current === null) return { kind: "palette" };
  return current.kind === "palette" ? null : current;
}

/** An action's shortcut: its review, unless a dialog other than the palette is open. */
export function shortcutReview(current: Dialog | null, request: RunRequest): Dialog | null {
  return current === null || current.kind === "palette" ? { kind: "review", requests: [request] } : current;
}

/** The dialog after `shown` closes: none, unless another has taken its place since. */
export function closed(current: Dialog | null, shown: Dialog | null): Dialog | null {
  return current === shown ? null : current;
}
