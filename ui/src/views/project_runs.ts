// The loaded runs grouped by project in one pass, with each project's
// status, so that lists of thousands of projects do not go through every
// run once per project. Built once per change of the run list.
import type { ProjectStatus, Run } from "../records";

export interface ProjectRuns {
  /** The project's runs in list order (newest first); the same array on every call. */
  runsOf(projectId: string): readonly Run[];
  /** The project status of `projectStatus`, from the same runs. */
  statusOf(projectId: string): ProjectStatus;
}

const NONE: readonly Run[] = Object.freeze([]);

/** `runs` in list order, newest first. */
export function projectRuns(runs: readonly Run[]): ProjectRuns {
  const byProject = new Map<string, Run[]>();
  const running = new Set<string>();
  for (const run of runs) {
    const own = byProject.get(run.projectId);
    if (own) own.push(run);
    else byProject.set(run.projectId, [run]);
    if (run.status === "running") running.add(run.projectId);
  }
  return {
    runsOf: (projectId) => byProject.get(projectId) ?? NONE,
    statusOf(projectId) {
      if (running.has(projectId)) return "running";
      return byProject.get(projectId)?.[0]?.status === "failed" ? "failed" : "stopped";
    },
  };
}
