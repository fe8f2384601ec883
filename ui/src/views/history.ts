// The run history views' filtering and sorting and their deployment summary.
import type { Project, Run } from "../records";
import { ALL_PROJECTS } from "../workspace/wendles";

export type HistoryViewName = "Runs" | "Deployments" | "Activity";
export type HistorySort = "newest" | "oldest" | "duration";

/** The filters that keep their values while the user moves between views. */
export interface HistoryFilters {
  project: string;
  actionType: string;
  trigger: string;
  /** "YYYY-MM-DD" as a date field gives it, or empty. */
  startDate: string;
  endDate: string;
  sort: HistorySort;
}

export const INITIAL_HISTORY_FILTERS: HistoryFilters = Object.freeze({
  project: "all",
  actionType: "all",
  trigger: "all",
  startDate: "",
  endDate: "",
  sort: "newest",
});

export const STATUS_OPTIONS = [
  "running",
  "success",
  "failed",
  "stopped",
  "interrupted",
  "cancelled",
  "timed_out",
  "awaiting_confirmation",
] as const;

export const RETENTION_OPTIONS = [50, 100, 500, 1000, 5000] as const;

export const SORT_OPTIONS: ReadonlyArray<readonly [HistorySort, string]> = [
  ["newest", "Newest first"],
  ["oldest", "Oldest first"],
  ["duration", "Longest first"],
];

/**
 * The local time of a day field's day at the given hour; undefined for a text
 * that is no date. The fields are taken apart by hand: a date-only text given
 * to Date is read as UTC midnight, which moves the day by the zone's offset.
 */
function localDayTime(text: string, ...time: [number, number, number, number]): number | undefined {
  const match = /^(\d{4,})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(year, month - 1, day, ...time);
  // Years below 100 would otherwise be taken as 19xx.
  date.setFullYear(year, month - 1, day);
  if (date.getMonth() !== month - 1 || date.getDate() !== day) return undefined;
  return date.getTime();
}

export function dayStart(text: string): number | undefined {
  return localDayTime(text, 0, 0, 0, 0);
}

export function dayEnd(text: string): number | undefined {
  return localDayTime(text, 23, 59, 59, 999);
}

export function triggerOf(run: Run): string {
  return run.details?.triggerSource || "manual";
}

// A run listed without its output is found by its output through the
// engine's answer (outputMatches).
function runText(run: Run): string {
  return `${run.projectName} ${run.name} ${run.command} ${run.branch} ${run.environment} ${run.output}`.toLowerCase();
}

export interface HistoryQuery {
  view: HistoryViewName;
  filters: HistoryFilters;
  statusFilter: string;
  wendle: string;
  search: string;
  /** Runs whose output the engine found the search text in. */
  outputMatches?: ReadonlySet<string>;
}

export function filterRuns(
  runs: readonly Run[],
  projects: readonly Project[],
  { view, filters, statusFilter, wendle, search, outputMatches }: HistoryQuery,
): Run[] {
  const from = dayStart(filters.startDate);
  const to = dayEnd(filters.endDate);
  const groups = new Map(projects.map((project) => [project.id, project.group]));
  const needle = search.toLowerCase();
  return runs.filter(
    (run) =>
      (view !== "Deployments" || run.category === "Deploy") &&
      (filters.project === "all" || run.projectId === filters.project) &&
      (filters.actionType === "all" || run.category === filters.actionType) &&
      (filters.trigger === "all" || triggerOf(run) === filters.trigger) &&
      (from === undefined || run.startedAt >= from) &&
      (to === undefined || run.startedAt <= to) &&
      (statusFilter === "all" || run.status === statusFilter) &&
      (wendle === ALL_PROJECTS || (groups.has(run.projectId) && groups.get(run.projectId) === wendle)) &&
      (needle === "" || runText(run).includes(needle) || (outputMatches?.has(run.id) ?? false)),
  );
}

/** A run's length so far: to the clock while it has not ended. */
export function runLength(run: Run, now: number): number {
  return (run.endedAt ?? now) - run.startedAt;
}

export function sortRuns(runs: readonly Run[], sort: HistorySort, now: number): Run[] {
  const sorted = [...runs];
  if (sort === "newest") sorted.sort((a, b) => b.startedAt - a.startedAt);
  else if (sort === "oldest") sorted.sort((a, b) => a.startedAt - b.startedAt);
  else sorted.sort((a, b) => runLength(b, now) - runLength(a, now));
  return sorted;
}

export function historyRuns(
  runs: readonly Run[],
  projects: readonly Project[],
  query: HistoryQuery,
  now: number,
): Run[] {
  return sortRuns(filterRuns(runs, projects, query), query.filters.sort, now);
}

/** The distinct categories of the run list, in list order. */
export function actionTypes(runs: readonly Run[]): string[] {
  return [...new Set(runs.map((run) => run.category))];
}

/** The retention options, with the one in force added when it is none of them. */
export function retentionOptions(retention: number): number[] {
  const options: number[] = [...RETENTION_OPTIONS];
  if (!options.includes(retention)) options.push(retention);
  return options.sort((a, b) => a - b);
}

/** The deployment summary counts, over everything loaded whatever the filters. */
export function deploymentSummary(projects: readonly Project[], runs: readonly Run[]) {
  return {
    targets: projects.reduce(
      (sum, project) => sum + project.commands.filter((preset) => preset.category === "Deploy").length,
      0,
    ),
    successful: runs.filter((run) => run.category === "Deploy" && run.status === "success").length,
  };
}
