// How the page writes a status: one label for every run and project status
// (the compiler rejects a status left without one), and the words a sentence
// uses for it.
import type { ProjectStatus, RunStatus } from "../records";

export const STATUS_LABELS: Readonly<Record<RunStatus | ProjectStatus, string>> = {
  running: "Running",
  failed: "Failed",
  stopped: "Stopped",
  success: "Succeeded",
  queued: "Queued",
  preflighting: "Preflighting",
  awaiting_confirmation: "Awaiting confirmation",
  starting: "Starting",
  cancelled: "Cancelled",
  timed_out: "Timed out",
  interrupted: "Interrupted",
};

/** A status this page does not know is shown as it is. */
export function statusLabel(status: string): string {
  return Object.hasOwn(STATUS_LABELS, status) ? STATUS_LABELS[status as keyof typeof STATUS_LABELS] : status;
}

/** A status (or another stored word) as a sentence writes it: each "_" a blank. */
export function spaced(word: string): string {
  return word.replaceAll("_", " ");
}

/** How a line about an ended run names how it ended. */
export function outcomeWords(status: RunStatus): string {
  return status === "success" ? "succeeded" : spaced(status);
}
