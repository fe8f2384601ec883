// What a smaller retention would delete, so that the choice is confirmed
// before the store prunes (a closed select commits every arrow-key step).
// The store keeps at most `retention` completed runs and lists the newest
// RUN_LIST_BOUND runs; a list shorter than that holds every stored run and
// gives the exact figure, a full one only the most the change can delete.
import type { Run } from "../records";
import { isActive, RUN_LIST_BOUND } from "../runs/merge";

export interface RetentionCut {
  /** Completed runs the change deletes: exactly, or at most when `exact` is false. */
  deleted: number;
  exact: boolean;
}

/** What keeping `count` completed runs deletes; null when it deletes nothing. */
export function retentionCut(count: number, retention: number, runs: readonly Run[]): RetentionCut | null {
  if (runs.length < RUN_LIST_BOUND) {
    const finished = runs.reduce((total, run) => (isActive(run.status) ? total : total + 1), 0);
    return finished > count ? { deleted: finished - count, exact: true } : null;
  }
  return retention > count ? { deleted: retention - count, exact: false } : null;
}
