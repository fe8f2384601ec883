// The one root component: it owns all page state and every handler that acts
// on the native side, so that each failure ends in the same notification,
// and draws the frame every view shares. Each view gets the state it shows
// and its setters; what views, pages and rows ask of the shell they take
// from the page actions it provides.
import { LoaderCircle } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { reportView } from "./analytics";
import { groupRequests, NO_ELIGIBLE_PRESETS, runsToStop } from "./runs/group_actions";
import { shortcutFor } from "./frame/keyboard";
import { useNotification } from "./page/useNotification";
import { PageActionsContext, type GroupCategory, type PageActions } from "./page/page_actions";
import { PageHeading } from "./frame/PageHeading";
import { TickingDrawer } from "./frame/TickingDrawer";
import { Sidebar } from "./frame/Sidebar";
import { StatusBar } from "./frame/StatusBar";
import { readAutoRefresh, readViewMode, storeAutoRefresh, storeViewMode, type ViewMode } from "./page/preferences";
import { Toast } from "./frame/Toast";
import { TopBar } from "./frame/TopBar";
import { HOME_VIEW, type ViewName } from "./page/views";
import {
  ALL_PROJECTS,
  attentionCount,
  replacedProject,
  switchedWendle,
  toggledWendle,
  wendleProjects as projectsOfWendle,
  wendlesOf,
} from "./workspace/wendles";
import { errorText } from "./bridge/errors";
import { PageClockContext, tickingClock } from "./page/page_clock";
import type { BridgeMode, BridgeOperations } from "./bridge/operations";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { useStableHandlers } from "./frame/useStableHandlers";
import { ProjectPage } from "./project/ProjectPage";
import { ActionEditor } from "./dialogs/ActionEditor";
import { AddProjectDialog } from "./dialogs/AddProjectDialog";
import { CommandPalette } from "./dialogs/CommandPalette";
import { HelpDialog } from "./dialogs/HelpDialog";
import { PortOwnerDialog } from "./dialogs/PortOwnerDialog";
import { RemovalDialog } from "./dialogs/RemovalDialog";
import { ReviewDialog } from "./dialogs/ReviewDialog";
import type { ConfirmedRunRequest, OpenTarget, Project, Run, RunRequest, Snapshot } from "./records";
import { INITIAL_RUN_DATA, replacedBy, withLaunchedRun, withLoadedRun, withRunUpdate, withSnapshot } from "./runs/state";
import { useRunOutput } from "./runs/useRunOutput";
import { useRunUpdates } from "./runs/useRunUpdates";
import { changeRetention, launchRequests, resetDemoWorkspace } from "./runs/launch";
import { INITIAL_HISTORY_FILTERS, type HistoryFilters } from "./views/history";
import { projectRuns } from "./runs/project_runs";
import { isRunning, runningRuns } from "./runs/running";
import { HistoryView } from "./views/HistoryView";
import { ProjectsView } from "./views/ProjectsView";
import { SettingsView } from "./views/SettingsView";

export const AUTO_REFRESH_MS = 30_000;
const CLOCK_MS = 1_000;
const DEFAULT_RETENTION = 500;

export const MISSING_PRESET = "This preset no longer exists. Create a new command in project settings.";

export interface AppProps {
  /** The page's engine as chosen at start; tests hand in their own. */
  bridge: BridgeOperations;
  mode: BridgeMode;
  /** Browser demo only: a fresh copy of the demo state. */
  resetDemo?: () => Snapshot;
}

type AddDialog = "add" | "scan" | null;

/** A dialog that fails while drawing shows its error in its place and closes as it would. */
function guarded(close: () => void, dialog: ReactNode) {
  return (
    <ErrorBoundary dialog back="Close" onBack={close}>
      {dialog}
    </ErrorBoundary>
  );
}

export function App({ bridge, mode, resetDemo: freshDemo }: AppProps) {
  const desktop = mode === "desktop";

  const [data, setData] = useState<Snapshot>(INITIAL_RUN_DATA);
  const [loading, setLoading] = useState(true);
  const [view, setView] = useState<ViewName>(HOME_VIEW);
  const [openProjectId, setOpenProjectId] = useState<string | null>(null);
  const [editorProjectId, setEditorProjectId] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [statusFilter, setStatusFilter] = useState("all");
  const [wendle, setWendle] = useState(ALL_PROJECTS);
  const [favoritesOnly, setFavoritesOnly] = useState(false);
  const [viewMode, setViewMode] = useState<ViewMode>(readViewMode);
  const [historyFilters, setHistoryFilters] = useState<HistoryFilters>(INITIAL_HISTORY_FILTERS);
  const [retention, setRetention] = useState(DEFAULT_RETENTION);
  const [reviewRequests, setReviewRequests] = useState<RunRequest[]>([]);
  const [drawerRunId, setDrawerRunId] = useState<string | null>(null);
  const [addDialog, setAddDialog] = useState<AddDialog>(null);
  const [palette, setPalette] = useState(false);
  const [groupMenu, setGroupMenu] = useState(false);
  const [removalId, setRemovalId] = useState<string | null>(null);
  const [help, setHelp] = useState(false);
  const [portOwner, setPortOwner] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  // Renewed every second; the texts that show the time follow it, and
  // nothing else is drawn again at its tick.
  const [clock] = useState(tickingClock);
  const [autoRefresh, setAutoRefresh] = useState(readAutoRefresh);
  const { notification, notify, dismiss } = useNotification();

  const { projects, runs, harborwick } = data;

  // Derived again when what they are made of changes.
  const running = useMemo(() => runningRuns(runs), [runs]);
  const wendles = useMemo(() => wendlesOf(projects), [projects]);
  const wendleProjects = useMemo(() => projectsOfWendle(projects, wendle), [projects, wendle]);
  const attention = useMemo(() => attentionCount(projects, projectRuns(runs)), [projects, runs]);
  const wendleCounts = useMemo(
    () => wendles.map((name) => ({ name, count: projects.filter((project) => project.group === name).length })),
    [projects, wendles],
  );
  const favoriteCount = useMemo(() => projects.filter((project) => project.favorite).length, [projects]);
  const openProject = projects.find((project) => project.id === openProjectId);
  const editorProject = projects.find((project) => project.id === editorProjectId);
  const removalProject = projects.find((project) => project.id === removalId);

  const fail = useCallback((error: unknown) => notify(errorText(error), true), [notify]);

  useRunUpdates(
    { bridge, mode },
    {
      onSnapshot: (snapshot) => setData((state) => withSnapshot(state, snapshot)),
      onRunUpdate: (run) => setData((state) => withRunUpdate(state, run)),
      onNotice: ({ text, error }) => notify(text, error),
      onError: (text) => notify(text, true),
      onLoaded: () => setLoading(false),
      onOpenRun: (run) => setDrawerRunId(run.id),
    },
  );

  useRunOutput(bridge, drawerRunId === null ? undefined : runs.find((run) => run.id === drawerRunId), {
    onLoaded: (run) => setData((state) => withLoadedRun(state, run)),
    onError: (text) => notify(text, true),
  });

  // The retention in force, once; until it answers (or when it fails) the
  // selector shows the default.
  useEffect(() => {
    let live = true;
    bridge.retention().then(
      (count) => live && setRetention(count),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [bridge]);

  useEffect(() => clock.start(CLOCK_MS), [clock]);

  useEffect(() => reportView(view), [view]);

  const refresh = useCallback(() => {
    setRefreshing(true);
    bridge
      .refresh()
      .then((snapshot) => setData((state) => withSnapshot(state, snapshot)), fail)
      .finally(() => setRefreshing(false));
  }, [bridge, fail]);

  // Counted from the moment it was switched on (or from start).
  useEffect(() => {
    if (!desktop || !autoRefresh) return;
    const timer = setInterval(refresh, AUTO_REFRESH_MS);
    return () => clearInterval(timer);
  }, [desktop, autoRefresh, refresh]);

  const openReview = useCallback((request: RunRequest) => setReviewRequests([request]), []);

  // Renewed with the projects, so a shortcut finds the actions as listed now.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const shortcut = shortcutFor(event, projects);
      if (shortcut.kind === "none") return;
      event.preventDefault();
      if (shortcut.kind === "palette") setPalette((open) => !open);
      else openReview({ project: shortcut.project, preset: shortcut.preset });
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [projects, openReview]);

  const navigate = (next: ViewName) => {
    setView(next);
    setOpenProjectId(null);
    setSearch("");
    setStatusFilter("all");
  };

  const stop = (run: Run) => {
    bridge.stop(run.id).then(() => notify(`${run.projectName}: stop requested`), fail);
  };

  const rerun = (run: Run) => {
    const project = projects.find((candidate) => candidate.id === run.projectId);
    const preset = project?.commands.find((candidate) => candidate.id === run.presetId);
    if (!project || !preset) {
      notify(MISSING_PRESET, true);
      return;
    }
    openReview({ project, preset, restart: isRunning(run) ? run : undefined, retryOf: run.id });
  };

  const save = async (project: Project): Promise<Project> => {
    try {
      const saved = await bridge.save(project);
      setData((state) => ({ ...state, projects: replacedProject(state.projects, saved) }));
      return saved;
    } catch (error) {
      fail(error);
      throw error;
    }
  };

  const open = (project: Project, target: OpenTarget) => {
    bridge.open(project.id, target).catch(fail);
  };

  const url = (text: string) => {
    bridge.url(text).catch(fail);
  };

  const copy = (text: string) => {
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(() => notify("Copied to clipboard"), fail);
  };

  const showLogs = (run: Run) => setDrawerRunId(run.id);

  const addAction = (project: Project) => setEditorProjectId(project.id);

  const askRemoval = (project: Project) => setRemovalId(project.id);

  const remove = (project: Project) => {
    bridge.remove(project.id).then(() => {
      setData((state) => ({ ...state, projects: state.projects.filter((candidate) => candidate.id !== project.id) }));
      setOpenProjectId(null);
      setRemovalId(null);
      notify("Project removed");
    }, fail);
  };

  const groupAction = (category: GroupCategory) => {
    setGroupMenu(false);
    const requests = groupRequests(category, wendleProjects, runs);
    if (requests.length > 0) setReviewRequests(requests);
    else notify(NO_ELIGIBLE_PRESETS);
  };

  const stopAll = () => {
    setGroupMenu(false);
    for (const run of runsToStop(wendleProjects, runs)) stop(run);
  };

  const checkGitStatus = () => {
    setGroupMenu(false);
    refresh();
  };

  const inspectPort = (port: number) => {
    bridge.portOwner(port).then(setPortOwner, fail);
  };

  const replaceData = (snapshot: Snapshot) => setData((state) => replacedBy(state, snapshot));

  const retentionChange = (count: number) =>
    void changeRetention(count, { bridge, setRetention, replaceData, notify });

  // Offered only in the browser demo, which alone hands in its reset.
  const resetDemo = () =>
    freshDemo &&
    resetDemoWorkspace({ demo: { resetDemo: freshDemo }, replaceData, closeDrawer: () => setDrawerRunId(null), notify });

  const changeViewMode = (next: ViewMode) => {
    storeViewMode(next);
    setViewMode(next);
  };

  const toggleAutoRefresh = () => {
    const next = !autoRefresh;
    storeAutoRefresh(next);
    setAutoRefresh(next);
  };

  const launch = (requests: ConfirmedRunRequest[]) =>
    launchRequests(requests, {
      bridge,
      runs,
      onLaunched: (run) => setData((state) => withLaunchedRun(state, run)),
      onShowLogs: showLogs,
      onRequests: setReviewRequests,
    });

  const openTerminal = () => {
    const run = running[0] ?? runs[0];
    setDrawerRunId(run ? run.id : null);
  };

  const chooseWendle = (name: string) => {
    setWendle((current) => toggledWendle(current, name));
    navigate("The Wendle");
  };

  const toggleFavorites = () => {
    setFavoritesOnly((on) => !on);
    navigate("Dashboard");
  };

  const manageWendles = () => {
    navigate("Projects");
    notify("Open a project → Settings to create or assign its wendle.");
  };

  // One object for the page's life, so the rows that read it are drawn
  // again only when their own records change.
  const actions: PageActions = useStableHandlers({
    navigate,
    openProject: (project: Project) => setOpenProjectId(project.id),
    openReview,
    showLogs,
    stop,
    save,
    open,
    url,
    copy,
    inspectPort,
    addProject: () => setAddDialog("add"),
    addAction,
    askRemoval,
    openPalette: () => setPalette(true),
    groupAction,
    stopAll,
    checkGitStatus,
  } satisfies PageActions);

  const changeHistoryFilters = (change: Partial<HistoryFilters>) =>
    setHistoryFilters((filters) => ({ ...filters, ...change }));

  // The view under the page heading, with the state it shows and its setters.
  const shownView = () => {
    switch (view) {
      case "The Wendle":
      case "Dashboard":
      case "Projects":
        return (
          <ProjectsView
            view={view}
            mode={mode}
            projects={projects}
            runs={runs}
            wendle={wendle}
            statusFilter={statusFilter}
            favoritesOnly={favoritesOnly}
            search={search}
            viewMode={viewMode}
            groupMenuOpen={groupMenu}
            onWendleChange={setWendle}
            onStatusFilterChange={setStatusFilter}
            onFavoritesOnlyChange={setFavoritesOnly}
            onSearchChange={setSearch}
            onViewModeChange={changeViewMode}
            onGroupMenuChange={setGroupMenu}
          />
        );
      case "Runs":
      case "Deployments":
      case "Activity":
        return (
          <HistoryView
            view={view}
            projects={projects}
            runs={runs}
            wendle={wendle}
            search={search}
            statusFilter={statusFilter}
            historyFilters={historyFilters}
            retention={retention}
            onSearchChange={setSearch}
            onStatusFilterChange={setStatusFilter}
            onHistoryFiltersChange={changeHistoryFilters}
            onRetentionChange={retentionChange}
            bridge={bridge}
          />
        );
      case "Settings":
        return (
          <SettingsView
            mode={mode}
            viewMode={viewMode}
            autoRefresh={autoRefresh}
            harborwick={harborwick}
            onViewModeChange={changeViewMode}
            onAutoRefreshToggle={toggleAutoRefresh}
            onResetDemo={resetDemo}
          />
        );
    }
  };

  return (
    <PageClockContext.Provider value={clock}>
    <PageActionsContext.Provider value={actions}>
    <div className="app-shell">
      <Sidebar
        mode={mode}
        view={view}
        projectOpen={openProject !== undefined}
        projectCount={projects.length}
        runningCount={running.length}
        wendles={wendleCounts}
        wendle={wendle}
        favoritesOnly={favoritesOnly}
        favoriteCount={favoriteCount}
        onNavigate={navigate}
        onSwitchWorkspace={() => setWendle((current) => switchedWendle(current, wendles))}
        onPalette={() => setPalette(true)}
        onManageWendles={manageWendles}
        onWendle={chooseWendle}
        onFavorites={toggleFavorites}
        onHelp={() => setHelp(true)}
      />
      <div className="app-main">
        <TopBar
          mode={mode}
          title={openProject ? openProject.name : view}
          live={view === "The Wendle" && !openProject}
          attention={attention}
          onPalette={() => setPalette(true)}
          onActivity={() => navigate("Activity")}
        />
        <main className="main-scroll">
          <div className="page-content">
            {openProject ? (
              <ErrorBoundary key={openProject.id} back="All projects" onBack={() => setOpenProjectId(null)}>
                <ProjectPage
                  project={openProject}
                  runs={runs}
                  bridge={bridge}
                  onBack={() => setOpenProjectId(null)}
                />
              </ErrorBoundary>
            ) : (
              <>
                <PageHeading
                  view={view}
                  refreshing={refreshing}
                  onRefresh={refresh}
                  onScan={() => setAddDialog("scan")}
                  onAdd={() => setAddDialog("add")}
                />
                {loading ? (
                  <div className="loading-state">
                    <LoaderCircle size={16} className="spin" /> Connecting to your workspace…
                  </div>
                ) : (
                  <ErrorBoundary key={view} back={`Back to ${HOME_VIEW}`} onBack={() => navigate(HOME_VIEW)}>
                    {shownView()}
                  </ErrorBoundary>
                )}
              </>
            )}
          </div>
        </main>
        {drawerRunId !== null && (
          <ErrorBoundary back="Close terminal" onBack={() => setDrawerRunId(null)}>
            <TickingDrawer
              runs={runs}
              selectedId={drawerRunId}
              bridge={bridge}
              onSelect={setDrawerRunId}
              onClose={() => setDrawerRunId(null)}
              onStop={stop}
              onRerun={rerun}
            />
          </ErrorBoundary>
        )}
        <StatusBar
          mode={mode}
          projectCount={projects.length}
          runningCount={running.length}
          attention={attention}
          onTerminal={openTerminal}
        />
      </div>
      {notification && <Toast notification={notification} onDismiss={dismiss} />}

      {addDialog !== null &&
        guarded(
          () => setAddDialog(null),
          <AddProjectDialog
            scan={addDialog === "scan"}
            onClose={() => setAddDialog(null)}
            onSave={save}
            bridge={bridge}
            mode={mode}
          />,
        )}
      {reviewRequests.length > 0 &&
        guarded(
          () => setReviewRequests([]),
          <ReviewDialog
            requests={reviewRequests}
            onClose={() => setReviewRequests([])}
            onConfirm={launch}
            bridge={bridge}
            mode={mode}
          />,
        )}
      {editorProject &&
        guarded(
          () => setEditorProjectId(null),
          <ActionEditor project={editorProject} onClose={() => setEditorProjectId(null)} onSave={save} />,
        )}
      {palette &&
        guarded(
          () => setPalette(false),
          <CommandPalette projects={projects} onClose={() => setPalette(false)} />,
        )}
      {removalProject &&
        guarded(
          () => setRemovalId(null),
          <RemovalDialog project={removalProject} onClose={() => setRemovalId(null)} onRemove={remove} />,
        )}
      {help && guarded(() => setHelp(false), <HelpDialog onClose={() => setHelp(false)} />)}
      {portOwner !== null &&
        guarded(() => setPortOwner(null), <PortOwnerDialog owner={portOwner} onClose={() => setPortOwner(null)} />)}
    </div>
    </PageActionsContext.Provider>
    </PageClockContext.Provider>
  );
}
