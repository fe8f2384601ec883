// The run data the page keeps (the three members of a snapshot) and how each
// source changes it. Each function takes the latest state and answers a new
// one, so the owner can use them as state updaters and no update is lost
// between two merges.
import type { GitInfo, HarborwickStatus, Project, Run, Snapshot, UnreadableProject } from "../records";
import { mergeRuns } from "./merge";

export const INITIAL_HARBORWICK: HarborwickStatus = Object.freeze({
  installed: false,
  berthwatchEnabled: false,
  ready: false,
  binaryPath: null,
  detail: "Checking Harborwick…",
});

export const INITIAL_RUN_DATA: Snapshot = Object.freeze({
  projects: [],
  runs: [],
  harborwick: INITIAL_HARBORWICK,
  unreadableProjects: [],
});

// The listed value when the new one reads the same, so that a refresh which
// changes nothing changes no state and redraws nothing.
function unlessSame<V>(listed: V, incoming: V): V {
  return JSON.stringify(listed) === JSON.stringify(incoming) ? listed : incoming;
}

const NONE_UNREADABLE: readonly UnreadableProject[] = Object.freeze([]);

/** The stored projects a state or snapshot names as unreadable. */
export const unreadableOf = (snapshot: Snapshot): readonly UnreadableProject[] =>
  snapshot.unreadableProjects ?? NONE_UNREADABLE;

/**
 * Start-up snapshot and refresh: projects, companion status and the
 * unreadable projects replaced, runs merged.
 */
export function withSnapshot<T extends Snapshot>(state: T, snapshot: Snapshot): T {
  const projects = unlessSame(state.projects, snapshot.projects);
  const harborwick = unlessSame(state.harborwick, snapshot.harborwick);
  const unreadable = unlessSame(unreadableOf(state), unreadableOf(snapshot));
  const runs = mergeRuns(state.runs, snapshot.runs);
  if (
    projects === state.projects &&
    harborwick === state.harborwick &&
    unreadable === unreadableOf(state) &&
    runs === state.runs
  ) {
    return state;
  }
  return { ...state, projects, harborwick, unreadableProjects: unreadable, runs };
}

/** A pushed run update. */
export function withRunUpdate<T extends Snapshot>(state: T, run: Run): T {
  return { ...state, runs: mergeRuns(state.runs, [run]) };
}

/** A run loaded whole for its output (the drawer's): merged as a push is. */
export function withLoadedRun<T extends Snapshot>(state: T, run: Run): T {
  return { ...state, runs: mergeRuns(state.runs, [run]) };
}

/** The run a launch answered: an update pushed before the reply wins. */
export function withLaunchedRun<T extends Snapshot>(state: T, run: Run): T {
  return { ...state, runs: mergeRuns(state.runs, [run], true) };
}

/**
 * Retention change and demo reset: everything replaced without merging, so
 * runs pruned meanwhile leave the list. The runs are still put in list order
 * and bound.
 */
export function replacedBy<T extends Snapshot>(state: T, snapshot: Snapshot): T {
  return {
    ...state,
    projects: snapshot.projects,
    harborwick: snapshot.harborwick,
    unreadableProjects: unreadableOf(snapshot),
    runs: mergeRuns([], snapshot.runs),
  };
}

function replacedProject(projects: readonly Project[], saved: Project): Project[] {
  const index = projects.findIndex((project) => project.id === saved.id);
  if (index < 0) return [...projects, saved];
  return projects.map((project, at) => (at === index ? saved : project));
}

/** A saved project: in place of the listed one, or added at the end. */
export function withSavedProject<T extends Snapshot>(state: T, saved: Project): T {
  return { ...state, projects: replacedProject(state.projects, saved) };
}

/** A pushed git state replaces that project's; an unknown project is ignored. */
export function withProjectGit<T extends Snapshot>(state: T, projectId: string, git: GitInfo): T {
  if (!state.projects.some((project) => project.id === projectId)) return state;
  return {
    ...state,
    projects: state.projects.map((project) => (project.id === projectId ? { ...project, git } : project)),
  };
}

/** A removed project leaves the list; its runs stay in the history. */
export function withoutProject<T extends Snapshot>(state: T, projectId: string): T {
  return { ...state, projects: state.projects.filter((project) => project.id !== projectId) };
}
