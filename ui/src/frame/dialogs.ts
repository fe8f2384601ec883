// The dialogs the page shows, as one value: the open ones in the order they
// were opened, the last on top, at most one of each kind. A dialog opened
// while another is open stands over it (a shortcut, or an answer that
// arrives later, may open one over the dialog the user is in), and Escape
// closes the top one first; opening a kind already open puts the new one in
// its place, as a review's request list is replaced.
import type { RunRequest } from "../records";

export type Dialog =
  | { kind: "add"; scan: boolean }
  | { kind: "review"; requests: RunRequest[] }
  | { kind: "editor"; projectId: string }
  | { kind: "palette" }
  | { kind: "removal"; projectId: string }
  | { kind: "help" }
  | { kind: "portOwner"; owner: string }
  | { kind: "retention"; count: number };

export type DialogKind = Dialog["kind"];

export type OpenDialogs = readonly Dialog[];

export const NO_DIALOGS: OpenDialogs = Object.freeze([]);

/** `next` on top of the open dialogs, or in the place of the one of its kind. */
export function opened(open: OpenDialogs, next: Dialog): OpenDialogs {
  if (!open.some((dialog) => dialog.kind === next.kind)) return [...open, next];
  return open.map((dialog) => (dialog.kind === next.kind ? next : dialog));
}

/** The open dialogs without the one of that kind. */
export function closed(open: OpenDialogs, kind: DialogKind): OpenDialogs {
  return open.some((dialog) => dialog.kind === kind) ? open.filter((dialog) => dialog.kind !== kind) : open;
}

/** ⌘K: closes the palette when it is open, else opens it on top. */
export function toggledPalette(open: OpenDialogs): OpenDialogs {
  return open.some((dialog) => dialog.kind === "palette") ? closed(open, "palette") : opened(open, { kind: "palette" });
}
