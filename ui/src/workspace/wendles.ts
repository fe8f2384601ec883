// The wendles (the projects' groups) and the other values the shell derives
// from the page data.
import type { Project } from "../records";
import type { ProjectRuns } from "../runs/project_runs";

/** The wendle selection that stands for every project. */
export const ALL_PROJECTS = "All projects";

/** The distinct groups of the projects, in project order. */
export function wendlesOf(projects: readonly Project[]): string[] {
  return [...new Set(projects.map((project) => project.group))];
}

export function wendleProjects(projects: readonly Project[], wendle: string): Project[] {
  return wendle === ALL_PROJECTS ? [...projects] : projects.filter((project) => project.group === wendle);
}

/** Projects whose newest run failed. */
export function attentionCount(projects: readonly Project[], runs: ProjectRuns): number {
  return projects.filter((project) => runs.statusOf(project.id) === "failed").length;
}

/** The workspace switch: to the first wendle from "All projects", else back. */
export function switchedWendle(current: string, wendles: readonly string[]): string {
  return current === ALL_PROJECTS && wendles.length > 0 ? wendles[0]! : ALL_PROJECTS;
}

/** A wendle link: selects its wendle, or lets go of it when already selected. */
export function toggledWendle(current: string, wendle: string): string {
  return current === wendle ? ALL_PROJECTS : wendle;
}
