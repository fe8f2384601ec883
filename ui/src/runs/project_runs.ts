// The loaded runs grouped by project in one pass, with each project's
// status, so that lists of thousands of projects do not go through every
// run once per project. Built once per change of the run list; a project
// whose runs did not change keeps the very same array, so what is drawn
// from it need not be drawn again.
import type { ProjectStatus, Run } from "../records";
import { statusOfRuns } from "./running";

export interface ProjectRuns {
  /** The project's runs in list order (newest first); the same array on every call. */
  runsOf(projectId: string): readonly Run[];
  /** The project status of `projectStatus`, from the same runs. */
  statusOf(projectId: string): ProjectStatus;
}

const NONE: readonly Run[] = Object.freeze([]);

function same(a: readonly Run[], b: readonly Run[]): boolean {
  return a.length === b.length && a.every((run, index) => run === b[index]);
}

/** `runs` in list order, newest first; arrays equal to those of `previous` are taken from it. */
export function projectRuns(runs: readonly Run[], previous?: ProjectRuns): ProjectRuns {
  const byProject = new Map<string, readonly Run[]>();
  for (const run of runs) {
    const own = byProject.get(run.projectId) as Run[] | undefined;
    if (own) own.push(run);
    else byProject.set(run.projectId, [run]);
  }
  const statuses = new Map<string, ProjectStatus>();
  for (const [projectId, own] of byProject) {
    const before = previous?.runsOf(projectId);
    if (before && same(before, own)) byProject.set(projectId, before);
    statuses.set(projectId, statusOfRuns(own));
  }
  return {
    runsOf: (projectId) => byProject.get(projectId) ?? NONE,
    statusOf: (projectId) => statuses.get(projectId) ?? statusOfRuns(NONE),
  };
}
