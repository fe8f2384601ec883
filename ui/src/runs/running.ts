// Which runs are running, and the project status that follows from them.
// Status "running" only: the other active statuses have no process yet, so
// nothing of theirs can be stopped or restarted, and they do not make their
// project "running".
import type { Project, ProjectStatus, Run } from "../records";

/** Whether the run has a process that can be stopped or restarted. */
export function isRunning(run: Run): boolean {
  return run.status === "running";
}

export function runningRuns(runs: readonly Run[]): Run[] {
  return runs.filter(isRunning);
}

/** The running run of this action of this project, the newest when the runs are newest first. */
export function runningRunOf(runs: readonly Run[], projectId: string, presetId: string): Run | undefined {
  return runs.find((run) => run.projectId === projectId && run.presetId === presetId && isRunning(run));
}

/**
 * The status of a project whose runs are `own`, newest first: "running" while
 * one of them runs, else "failed" when the newest failed, else "stopped".
 */
export function statusOfRuns(own: readonly Run[]): ProjectStatus {
  if (own.some(isRunning)) return "running";
  return own[0]?.status === "failed" ? "failed" : "stopped";
}

/** `runs` in list order, newest first. */
export function projectStatus(project: Project, runs: readonly Run[]): ProjectStatus {
  return statusOfRuns(runs.filter((run) => run.projectId === project.id));
}
