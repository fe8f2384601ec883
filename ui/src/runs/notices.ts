// The notice shown when a pushed run has ended. Which runs were already
// looked at is kept in a set outside any state updater, so a run gets at most
// one notice even when React calls updaters or effects twice.
import type { Notification } from "../page/useNotification";
import type { Run } from "../records";
import { outcomeWords } from "./status_text";

/** A success shorter than this is not worth a notice. */
export const QUICK_SUCCESS_MS = 10_000;

function deservesNotice(run: Run, endedAt: number): boolean {
  switch (run.status) {
    case "failed":
    case "timed_out":
    case "interrupted":
      return true;
    case "success":
      return endedAt - run.startedAt > QUICK_SUCCESS_MS;
    default:
      return false;
  }
}

/** How the page tells that a run ended: its names, its outcome and its failure's summary. */
export function noticeText(run: Run): string {
  const outcome = outcomeWords(run.status);
  const failure = run.details?.failure;
  return `${run.projectName} · ${run.name}: ${outcome}${failure ? ` — ${failure.summary}` : ""}`;
}

/**
 * Looks at a pushed run: the first time a run with an end time is seen its
 * id joins `noticed`, and its notice is answered when it deserves one.
 */
export function completionNotice(run: Run, noticed: Set<string>): Notification | null {
  if (run.endedAt == null || noticed.has(run.id)) return null;
  noticed.add(run.id);
  if (!deservesNotice(run, run.endedAt)) return null;
  return { text: noticeText(run), error: run.status !== "success" };
}
