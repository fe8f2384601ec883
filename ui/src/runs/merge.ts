// The page's one run list. Runs arrive from racing sources (the start-up
// snapshot, pushed updates, refreshes, launch replies); merging by id and
// revision means the list never steps back to an older copy of a run and
// never brings a finished run back to life.
import type { Run } from "../records";
import { ACTIVE_STATUSES } from "../records";
import { joinedRun, withLoadedOutput } from "./output";

/** How many of the newest runs the list keeps, beside every active run. */
export const RUN_LIST_BOUND = 500;

const active: ReadonlySet<string> = new Set(ACTIVE_STATUSES);

export function isActive(status: string): boolean {
  return active.has(status);
}

function keepsCurrent(current: Run, incoming: Run, insertOnly: boolean): boolean {
  if (insertOnly) return true;
  if (!isActive(current.status) && isActive(incoming.status)) return true;
  if (current.details && incoming.details) {
    return (current.details.revision ?? 0) > (incoming.details.revision ?? 0);
  }
  return false;
}

// Whether a run in the list would look the same as it does now: a refresh
// that changes nothing then keeps the list, and every view its drawing.
function sameRun(a: Run, b: Run): boolean {
  if (a === b) return true;
  return (
    a.status === b.status &&
    a.output === b.output &&
    a.outputOmitted === b.outputOmitted &&
    JSON.stringify({ ...a, output: "" }) === JSON.stringify({ ...b, output: "" })
  );
}

/**
 * The output each run brings is joined as runs/output.ts says. When no run
 * changes, the current list itself is answered.
 */
export function mergeRuns(current: readonly Run[], incoming: readonly Run[], insertOnly = false): Run[] {
  const byId = new Map<string, Run>();
  for (const run of current) byId.set(run.id, run);
  let changed = false;
  for (const run of incoming) {
    const listed = byId.get(run.id);
    let next: Run;
    if (listed === undefined || !keepsCurrent(listed, run, insertOnly)) next = joinedRun(listed, run);
    else next = withLoadedOutput(listed, run);
    if (listed !== undefined && sameRun(listed, next)) continue;
    byId.set(run.id, next);
    changed = true;
  }
  // Array.prototype.sort is stable, so equal start times keep the merge order.
  const sorted = [...byId.values()].sort((a, b) => b.startedAt - a.startedAt);
  const bounded = sorted.filter((run, index) => index < RUN_LIST_BOUND || isActive(run.status));
  if (!changed && bounded.length === current.length && bounded.every((run, index) => run === current[index])) {
    return current as Run[];
  }
  return bounded;
}
