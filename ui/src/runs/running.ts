// Which runs are running. Status "running" only: the other active statuses
// have no process yet, so nothing of theirs can be stopped or restarted.
import type { Run } from "../records";

export function runningRuns(runs: readonly Run[]): Run[] {
  return runs.filter((run) => run.status === "running");
}

/** The running run of this action of this project, the newest when the runs are newest first. */
export function runningRunOf(runs: readonly Run[], projectId: string, presetId: string): Run | undefined {
  return runs.find((run) => run.projectId === projectId && run.presetId === presetId && run.status === "running");
}
