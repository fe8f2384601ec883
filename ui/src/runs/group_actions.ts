// The group actions of a wendle: one request per project for the action of
// the chosen kind, and the runs "Stop all" stops.
import type { Preset, Project, Run, RunRequest } from "../records";
import type { GroupCategory } from "../page/page_actions";
import { isRunning, runningRunOf } from "./running";

/** "Pull" means this exact command, under whatever category it was filed. */
export const PULL_COMMAND = "git pull --ff-only";

export const NO_ELIGIBLE_PRESETS =
  "No eligible presets in this wendle. Add a command or stop the existing run first.";

function qualifies(preset: Preset, category: GroupCategory): boolean {
  return category === "Pull" ? preset.command === PULL_COMMAND : preset.category === category;
}

/**
 * For each of the wendle's projects, in order, its first qualifying action,
 * unless that action already runs there and may not run twice.
 */
export function groupRequests(
  category: GroupCategory,
  projects: readonly Project[],
  runs: readonly Run[],
): RunRequest[] {
  const requests: RunRequest[] = [];
  for (const project of projects) {
    const preset = project.commands.find((candidate) => qualifies(candidate, category));
    if (!preset) continue;
    if (!preset.concurrent && runningRunOf(runs, project.id, preset.id)) continue;
    requests.push({ project, preset });
  }
  return requests;
}

/** The running runs of the wendle's projects. */
export function runsToStop(projects: readonly Project[], runs: readonly Run[]): Run[] {
  const ids = new Set(projects.map((project) => project.id));
  return runs.filter((run) => isRunning(run) && ids.has(run.projectId));
}
