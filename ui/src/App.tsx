// The one root component, the page's layout: it draws the frame every view
// shares, the view, and the one dialog, and holds what they show. The run
// data comes from useRunData; every handler that acts on the native side
// ends a failure in the same notification. Each view gets the state it shows
// and its setters; what views, pages and rows ask of the shell they take
// from the page actions it provides, and each action that opens a dialog
// only sets the dialog.
import { LoaderCircle } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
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
import { Announcer } from "./frame/Announcer";
import { TopBar } from "./frame/TopBar";
import { UnreadableProjects } from "./frame/UnreadableProjects";
import { HOME_VIEW, type ViewName } from "./page/views";
import {
  attentionCount,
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
import { DialogHost } from "./frame/DialogHost";
import { closed, NO_DIALOGS, opened, toggledPalette, type Dialog, type OpenDialogs } from "./frame/dialogs";
import { INITIAL_PROJECT_FILTERS, navigatedFilters, type ProjectFilters } from "./workspace/project_filters";
import type { ConfirmedRunRequest, OpenTarget, Project, Run, RunRequest, Snapshot } from "./records";
import { launchRequests, resetDemoWorkspace } from "./runs/launch";
import { useRunData } from "./runs/useRunData";
import { INITIAL_HISTORY_FILTERS, type HistoryFilters } from "./views/history";
import { retentionCut } from "./views/retention";
import { projectRuns } from "./runs/project_runs";
import { isRunning, runningRuns } from "./runs/running";
import { HistoryView } from "./views/HistoryView";
import { ProjectsView } from "./views/ProjectsView";
import { SettingsView } from "./views/SettingsView";

const CLOCK_MS = 1_000;

export const MISSING_PRESET = "This preset no longer exists. Create a new command in project settings.";

export interface AppProps {
  /** The page's engine as chosen at start; tests hand in their own. */
  bridge: BridgeOperations;
  mode: BridgeMode;
  /** Browser demo only: a fresh copy of the demo state. */
  resetDemo?: () => Snapshot;
}

export function App({ bridge, mode, resetDemo: freshDemo }: AppProps) {
  const [view, setView] = useState<ViewName>(HOME_VIEW);
  const [openProjectId, setOpenProjectId] = useState<string | null>(null);
  const [filters, setFilters] = useState<ProjectFilters>(INITIAL_PROJECT_FILTERS);
  const [viewMode, setViewMode] = useState<ViewMode>(readViewMode);
  const [historyFilters, setHistoryFilters] = useState<HistoryFilters>(INITIAL_HISTORY_FILTERS);
  // The run the output drawer shows, and whether the start-up opened it:
  // then it opens folded to its toolbar, and unfolds when a run is asked for.
  const [drawer, setDrawer] = useState<{ runId: string; atStart: boolean } | null>(null);
  const drawerRunId = drawer?.runId ?? null;
  const setDrawerRunId = useCallback(
    (runId: string | null) => setDrawer(runId === null ? null : { runId, atStart: false }),
    [],
  );
  const [dialogs, setDialogs] = useState<OpenDialogs>(NO_DIALOGS);
  const [groupMenu, setGroupMenu] = useState(false);
  // Renewed every second; the texts that show the time follow it, and
  // nothing else is drawn again at its tick.
  const [clock] = useState(tickingClock);
  const [autoRefresh, setAutoRefresh] = useState(readAutoRefresh);
  const { notification, notify, dismiss } = useNotification();

  const data = useRunData({
    bridge,
    mode,
    autoRefresh,
    drawerRunId,
    notify,
    onOpenRun: (run) => setDrawer({ runId: run.id, atStart: true }),
  });
  const { projects, runs, harborwick, unreadableProjects, loading, refreshing, refresh, retention } = data;
  const { wendle } = filters;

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

  const fail = useCallback((error: unknown) => notify(errorText(error), true), [notify]);

  useEffect(() => clock.start(CLOCK_MS), [clock]);

  useEffect(() => reportView(view), [view]);

  const openDialog = useCallback((next: Dialog) => setDialogs((open) => opened(open, next)), []);

  const openReview = useCallback(
    (request: RunRequest) => openDialog({ kind: "review", requests: [request] }),
    [openDialog],
  );

  // Renewed with the projects, so a shortcut finds the actions as listed now.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const shortcut = shortcutFor(event, projects);
      if (shortcut.kind === "none") return;
      event.preventDefault();
      if (shortcut.kind === "palette") setDialogs(toggledPalette);
      else openReview({ project: shortcut.project, preset: shortcut.preset });
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [projects, openReview]);

  const navigate = (next: ViewName) => {
    setView(next);
    setOpenProjectId(null);
    setFilters(navigatedFilters);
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
      data.savedProject(saved);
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

  const addAction = (project: Project) => openDialog({ kind: "editor", projectId: project.id });

  const askRemoval = (project: Project) => openDialog({ kind: "removal", projectId: project.id });

  const remove = (project: Project) => {
    bridge.remove(project.id).then(() => {
      data.removedProject(project.id);
      setOpenProjectId(null);
      setDialogs((open) => closed(open, "removal"));
      notify("Project removed");
    }, fail);
  };

  const groupAction = (category: GroupCategory) => {
    setGroupMenu(false);
    const requests = groupRequests(category, wendleProjects, runs);
    if (requests.length > 0) openDialog({ kind: "review", requests });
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
    bridge.portOwner(port).then((owner) => openDialog({ kind: "portOwner", owner }), fail);
  };

  // Offered only in the browser demo, which alone hands in its reset.
  const resetDemo = () =>
    freshDemo &&
    resetDemoWorkspace({ demo: { resetDemo: freshDemo }, replaceData: data.replaceData, closeDrawer: () => setDrawerRunId(null), notify });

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
      onLaunched: data.launched,
      onShowLogs: showLogs,
      onRequests: (requests) => openDialog({ kind: "review", requests }),
    });

  const openTerminal = () => {
    const run = running[0] ?? runs[0];
    setDrawerRunId(run ? run.id : null);
  };

  const chooseWendle = (name: string) => {
    setFilters((current) => ({ ...current, wendle: toggledWendle(current.wendle, name) }));
    navigate("The Wendle");
  };

  const toggleFavorites = () => {
    setFilters((current) => ({ ...current, favoritesOnly: !current.favoritesOnly }));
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
    addProject: () => openDialog({ kind: "add", scan: false }),
    addAction,
    askRemoval,
    openPalette: () => openDialog({ kind: "palette" }),
    groupAction,
    stopAll,
    checkGitStatus,
  } satisfies PageActions);

  // A count that deletes completed runs is asked about first; a larger one,
  // which deletes nothing, is set at once.
  const chooseRetention = (count: number) => {
    if (retentionCut(count, retention, runs)) openDialog({ kind: "retention", count });
    else data.changeRetention(count);
  };

  const changeFilters = (change: Partial<ProjectFilters>) => setFilters((current) => ({ ...current, ...change }));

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
            filters={filters}
            viewMode={viewMode}
            groupMenuOpen={groupMenu}
            onFiltersChange={changeFilters}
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
            filters={filters}
            historyFilters={historyFilters}
            retention={retention}
            onFiltersChange={changeFilters}
            onHistoryFiltersChange={changeHistoryFilters}
            onRetentionChange={chooseRetention}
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
        filters={filters}
        favoriteCount={favoriteCount}
        onSwitchWorkspace={() =>
          setFilters((current) => ({ ...current, wendle: switchedWendle(current.wendle, wendles) }))
        }
        onManageWendles={manageWendles}
        onWendle={chooseWendle}
        onFavorites={toggleFavorites}
        onHelp={() => openDialog({ kind: "help" })}
      />
      <div className="app-main">
        <TopBar
          mode={mode}
          title={openProject ? openProject.name : view}
          live={view === "The Wendle" && !openProject}
          attention={attention}
          onPalette={() => openDialog({ kind: "palette" })}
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
                  onScan={() => openDialog({ kind: "add", scan: true })}
                  onAdd={() => openDialog({ kind: "add", scan: false })}
                />
                <UnreadableProjects unreadable={unreadableProjects} />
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
              openedAtStart={drawer?.atStart ?? false}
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
      <Announcer runs={runs} notification={notification} loading={loading} />

      <DialogHost
        dialogs={dialogs}
        projects={projects}
        runs={runs}
        retention={retention}
        bridge={bridge}
        mode={mode}
        onClose={(kind) => setDialogs((open) => closed(open, kind))}
        onSave={save}
        onRemove={remove}
        onLaunch={launch}
        onRetention={data.changeRetention}
      />
    </div>
    </PageActionsContext.Provider>
    </PageClockContext.Provider>
  );
}
