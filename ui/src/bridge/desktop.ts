// The bridge client in the desktop window: each operation is one command over
// the injected bridge, its reply handed back unchanged. A command's error is
// passed on as the text the native side sent, never wrapped in an Error, so
// that callers show it without a prefix.
//
// What the replies and events carry of a run's output (so that a long
// history costs what a short one does):
// - snapshot and refresh_projects list every run with `outputOmitted` set
//   and its output and output events empty;
// - load_execution {runId} answers one run whole, with `outputTo` (for a
//   live run up to its last push, or its whole tail when all of it came
//   after that push);
// - search_executions {query} answers the ids of runs whose output holds the
//   query (the page searches the other texts of a run itself);
// - each "run-update" carries in `output` and `details.outputEvents` only
//   what was added since the run's previous push, with `outputFrom` and
//   `outputTo`, and `outputWhole` when that is the run's whole retained
//   output; `outputLinesBefore`, the line feeds of the retained output
//   before `outputFrom`; `outputSkipped` when more than the drawer's 2,000
//   lines came since the previous push and only the newest of them travel
//   (with the newest 50 events at most; such pushes come 150 ms apart,
//   about seven a second): the page then holds the tail's
//   newest part and counts the lines before it, until a push of the whole
//   tail (once no push has skipped for a second), or, for a run
//   that has ended, until it is loaded whole. The run list joins these
//   (runs/output.ts).
//
// snapshot and refresh_projects also name, in `unreadableProjects`, the
// stored project rows the native side could not read, each as {id, reason}
// (reason: its reader's message); they are left in the store as they are and
// are missing from `projects`. An engine without them sends no key, read as
// none.
//
// Every action of every project a reply carries (snapshot, refresh_projects,
// detect_project, scan_projects, save_project) and of suggest_actions comes
// with `effectiveRisk` and `protected`, which the native side derives by its
// policy rules and does not store: the page shows them and never decides
// them itself (the browser demo answers with the same rating).
//
// Each "project-git" event carries {projectId, git}: the git state the
// native side read for one project between refreshes, a second or so after
// its folder changed (it watches them); the page puts it into that project.
//
// refresh_projects {automatic}: true for the automatic refresh, which
// re-reads git only for the projects whose repository or working tree
// changed since their last full read (the native side watches them), so a
// window at rest starts no git; without it (an explicit Refresh) every
// project is read. A refresh never runs twice at once on the native side: a
// call made while one of its kind is under way is answered by the next
// refresh of that kind, which starts when that one ends and serves every
// such call made meanwhile.
import type { DesktopBridge } from "./injected";
import type { OpenTarget, Preset, Project, Run, Snapshot } from "../records";
import type { BridgeOperations, ProjectGitChange, Unsubscribe } from "./operations";

export const RUN_UPDATE_EVENT = "run-update";
export const PROJECT_GIT_EVENT = "project-git";

type Args = Record<string, unknown>;

export function createDesktopClient(desktop: DesktopBridge): BridgeOperations {
  const call = <T>(command: string, args: Args = {}): Promise<T> => desktop.invoke<T>(command, args);
  // An event already on its way when the page unsubscribes must not reach
  // the callback either.
  const listen = async <T>(event: string, callback: (payload: T) => void): Promise<Unsubscribe> => {
    let live = true;
    const unlisten = await desktop.listen<T>(event, (delivered) => {
      if (live) callback(delivered.payload);
    });
    return () => {
      live = false;
      unlisten();
    };
  };

  return {
    snapshot: () => call<Snapshot>("snapshot"),
    refresh: (automatic?: boolean) => call<Snapshot>("refresh_projects", automatic ? { automatic: true } : {}),
    async pickDirectory(current: string) {
      const options = Object.freeze({
        directory: true,
        multiple: false,
        title: "Choose a project folder",
        ...(current.startsWith("/") ? { defaultPath: current } : {}),
      });
      const chosen = await desktop.dialog.open(options);
      return typeof chosen === "string" ? chosen : null;
    },
    detect: (path: string) => call<Project>("detect_project", { path }),
    scan: (path: string) => call<Project[]>("scan_projects", { path }),
    suggestions: (projectId: string) => call<Preset[]>("suggest_actions", { projectId }),
    save: (project: Project) => call<Project>("save_project", { project }),
    remove: (projectId: string) => call<null>("remove_project", { projectId }),
    async exportLog(run: Run) {
      await call<string | null>("export_execution", { runId: run.id });
    },
    retention: (count?: number) => call<number>("history_retention", count === undefined ? {} : { count }),
    prepare: (projectId: string, presetId: string, retryOf?: string) =>
      call<Run>("prepare_execution", retryOf === undefined ? { projectId, presetId } : { projectId, presetId, retryOf }),
    run: (executionId: string, confirmation: string, warnings: boolean) =>
      call<Run>("run_command", { executionId, confirmation, warnings }),
    stop: (runId: string) => call<null>("stop_command", { runId }),
    load: (runId: string) => call<Run>("load_execution", { runId }),
    searchOutput: (query: string) => call<string[]>("search_executions", { query }),
    subscribe: (callback: (run: Run) => void) => listen<Run>(RUN_UPDATE_EVENT, callback),
    subscribeProjectGit: (callback: (change: ProjectGitChange) => void) =>
      listen<ProjectGitChange>(PROJECT_GIT_EVENT, callback),
    open: (projectId: string, target: OpenTarget) => call<null>("open_project", { projectId, target }),
    url: (url: string) => call<null>("open_url", { url }),
    portOwner: (port: number) => call<string>("port_owner", { port }),
  };
}
