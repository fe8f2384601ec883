// What the project views derive from the page state: the lists they show,
// the counts of the filters and stat cards, and the texts of the rail.
import type { Project, ProjectStatus, Run } from "../records";
import { wendlesOf } from "../workspace/wendles";
import { isRunning, runningRuns } from "../runs/running";
import type { ProjectRuns } from "../runs/project_runs";

export type ProjectViewName = "The Wendle" | "Dashboard" | "Projects";
/** The status filter of the project views. */
export type ProjectFilter = "all" | ProjectStatus;

export interface PortEntry {
  port: number;
  run: Run;
}

/** One entry per port of every running run, newest run first. */
export function portEntries(runs: readonly Run[]): PortEntry[] {
  return runningRuns(runs).flatMap((run) => run.ports.map((port) => ({ port, run })));
}

export function deployRuns(runs: readonly Run[]): Run[] {
  return runs.filter((run) => run.category === "Deploy");
}

// A review withdrawn or cancelled before confirmation is a run record too,
// but nothing was launched.
const NEVER_LAUNCHED: ReadonlySet<string> = new Set(["queued", "preflighting", "awaiting_confirmation", "starting", "cancelled"]);

/**
 * Whether a process was started for the run: its start time when recorded;
 * a record without one (older rows, the demo's samples) by its status.
 */
export function wasLaunched(run: Run): boolean {
  if (run.details?.processStartedAt != null) return true;
  return !NEVER_LAUNCHED.has(run.status);
}

export interface ProjectFilters {
  statusFilter: string;
  favoritesOnly: boolean;
  search: string;
}

function projectText(project: Project): string {
  return `${project.name} ${project.path} ${project.technologies.join(" ")}`.toLowerCase();
}

/** The projects that pass favourites only and the search; these do not change with the runs. */
export function searchedProjects(
  projects: readonly Project[],
  { favoritesOnly, search }: Omit<ProjectFilters, "statusFilter">,
): readonly Project[] {
  const needle = search.toLowerCase();
  return projects.filter((project) => (!favoritesOnly || project.favorite) && projectText(project).includes(needle));
}

/** The projects whose status is `statusFilter`; all of them, the same list, for "all". */
export function withStatus(projects: readonly Project[], runs: ProjectRuns, statusFilter: string): readonly Project[] {
  if (statusFilter === "all") return projects;
  return projects.filter((project) => runs.statusOf(project.id) === statusFilter);
}

export function shownProjects(projects: readonly Project[], runs: ProjectRuns, filters: ProjectFilters): readonly Project[] {
  return withStatus(searchedProjects(projects, filters), runs, filters.statusFilter);
}

/** The counts of the status filter buttons, over the wendle's projects only. */
export function statusCounts(projects: readonly Project[], runs: ProjectRuns) {
  const counts = { all: projects.length, running: 0, stopped: 0, failed: 0 };
  for (const project of projects) counts[runs.statusOf(project.id)] += 1;
  return counts;
}

/** A count with at least two digits. */
export function twoDigits(count: number): string {
  return String(count).padStart(2, "0");
}

export function wendleNote(count: number): string {
  return `across ${count} wendle${count === 1 ? "" : "s"}`;
}

/**
 * How many blocks the projects card has and how many of them are filled.
 * No card is wide enough to show more than `MINI_BLOCKS_DRAWN`; the row
 * cuts off the rest, so only those are drawn.
 */
export function miniBlocks(projectCount: number): { total: number; filled: number; drawn: number } {
  const total = Math.max(12, projectCount);
  return { total, filled: projectCount, drawn: Math.min(total, MINI_BLOCKS_DRAWN) };
}

export const MINI_BLOCKS_DRAWN = 64;

const BUSY_BARS = [7, 12, 9, 16, 11, 20, 14, 24, 18, 27, 20, 17];
const IDLE_BARS = BUSY_BARS.map(() => 3);

export function miniBarHeights(anyRunning: boolean): readonly number[] {
  return anyRunning ? BUSY_BARS : IDLE_BARS;
}

const GIB = 1_073_741_824;
const MIB = 1_048_576;

export function memoryText(bytes: number): { value: string; unit: "GB" | "MB" } {
  if (bytes >= GIB) return { value: (bytes / GIB).toFixed(1), unit: "GB" };
  return { value: String(Math.round(bytes / MIB)), unit: "MB" };
}

const DAY_MS = 86_400_000;

export interface StatValues {
  projects: number;
  wendles: number;
  running: number;
  ports: number;
  /** The start times of the deploy runs that were launched, for the count of the last 24 hours. */
  deployStarts: readonly number[];
  deploySuccess: number;
  deployFailed: number;
  memory: number;
  cpu: number;
}

/** Everything the stat cards show but the 24-hour count, which follows the clock. */
export function statValues(projects: readonly Project[], runs: readonly Run[]): StatValues {
  const running = runningRuns(runs);
  const deploys = deployRuns(runs);
  return {
    projects: projects.length,
    wendles: wendlesOf(projects).length,
    running: running.length,
    ports: portEntries(runs).length,
    deployStarts: deploys.filter(wasLaunched).map((run) => run.startedAt),
    deploySuccess: deploys.filter((run) => run.status === "success").length,
    deployFailed: deploys.filter((run) => run.status === "failed").length,
    memory: running.reduce((sum, run) => sum + run.memory, 0),
    cpu: running.reduce((sum, run) => sum + run.cpu, 0),
  };
}

/** The deploy runs that started less than 24 hours before `now`. */
export function recentDeploys(starts: readonly number[], now: number): number {
  return starts.filter((startedAt) => now - startedAt < DAY_MS).length;
}

/**
 * The line of a run in the recent activity: the run's name, drawn isolated
 * so that it cannot reorder the words after it, and the rest of the line.
 */
export function activityLine(run: Run): { name: string; rest: string } {
  switch (run.status) {
    case "running":
      return { name: "", rest: "Development server started" };
    case "success":
      return { name: run.name, rest: " completed successfully" };
    case "failed":
      return { name: run.name, rest: ` failed${failedEnding(run)}` };
    default:
      return { name: run.name, rest: ` ${run.status}` };
  }
}

// A run that never started (refused by preflight) has no exit code: its
// failure's summary says what happened instead.
function failedEnding(run: Run): string {
  if (run.exitCode !== null && run.exitCode !== undefined) return ` · exit ${run.exitCode}`;
  const summary = run.details?.failure?.summary;
  return summary ? ` · ${summary}` : "";
}

/** What the project table shows of a project's runs, newest first. */
export function tableSelection(project: Project, runs: readonly Run[]) {
  const own = runs.filter((run) => run.projectId === project.id);
  return {
    newest: own[0],
    running: own.find(isRunning),
    development: project.commands.find((preset) => preset.category === "Development"),
  };
}
