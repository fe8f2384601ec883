// The page's run data (projects, runs, companion status) and what keeps it
// current: the start-up sequence and the pushes (runs, and git states read
// between refreshes), the drawer's run loaded
// whole, the refresh by hand and every 30 s in the window, and the store's
// retention. Every change goes through one of the updaters of ./state.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../bridge/errors";
import type { BridgeMode, BridgeOperations } from "../bridge/operations";
import type { HarborwickStatus, Project, Run, Snapshot, UnreadableProject } from "../records";
import { changeRetention as changeStoreRetention } from "./launch";
import {
  INITIAL_RUN_DATA,
  replacedBy,
  withLaunchedRun,
  withLoadedRun,
  withoutProject,
  withProjectGit,
  withRunUpdate,
  withSavedProject,
  unreadableOf,
  withSnapshot,
} from "./state";
import { useRunOutput } from "./useRunOutput";
import { useRunUpdates } from "./useRunUpdates";

export const AUTO_REFRESH_MS = 30_000;
/** How long an automatic refresh runs before the refresh button shows it. */
export const REFRESH_SHOWN_AFTER_MS = 400;
const DEFAULT_RETENTION = 500;

export interface RunDataSource {
  bridge: BridgeOperations;
  mode: BridgeMode;
  /** The automatic refresh preference; it refreshes only in the window. */
  autoRefresh: boolean;
  /** The run the output drawer shows, whose output must be held. */
  drawerRunId: string | null;
  notify: (text: string, error?: boolean) => void;
  /** A pushed event asks to show the run in the drawer. */
  onOpenRun: (run: Run) => void;
}

export interface RunData {
  projects: readonly Project[];
  runs: readonly Run[];
  harborwick: HarborwickStatus;
  /** The stored project rows the engine could not read, as the last snapshot named them. */
  unreadableProjects: readonly UnreadableProject[];
  /** Until the start-up snapshot answered. */
  loading: boolean;
  /** While a refresh is waiting for its answer. */
  refreshing: boolean;
  refresh: () => void;
  /** The retention in force; the default until the store answers, or when it fails. */
  retention: number;
  changeRetention: (count: number) => void;
  /** Retention change and demo reset: everything replaced without merging. */
  replaceData: (snapshot: Snapshot) => void;
  /** Merges a run a launch answered. */
  launched: (run: Run) => void;
  savedProject: (project: Project) => void;
  removedProject: (projectId: string) => void;
}

export function useRunData({ bridge, mode, autoRefresh, drawerRunId, notify, onOpenRun }: RunDataSource): RunData {
  const [data, setData] = useState<Snapshot>(INITIAL_RUN_DATA);
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [retention, setRetention] = useState(DEFAULT_RETENTION);
  const { projects, runs, harborwick } = data;

  useRunUpdates(
    { bridge, mode },
    {
      onSnapshot: (snapshot) => setData((state) => withSnapshot(state, snapshot)),
      onRunUpdate: (run) => setData((state) => withRunUpdate(state, run)),
      onNotice: ({ text, error }) => notify(text, error),
      onError: (text) => notify(text, true),
      onLoaded: () => setLoading(false),
      onOpenRun,
    },
  );

  // Git states the engine read between refreshes, as they come.
  useEffect(() => {
    let undo: (() => void) | undefined;
    let live = true;
    bridge
      .subscribeProjectGit(({ projectId, git }) => setData((state) => withProjectGit(state, projectId, git)))
      .then(
        (unsubscribe) => (live ? (undo = unsubscribe) : unsubscribe()),
        () => {},
      );
    return () => {
      live = false;
      undo?.();
    };
  }, [bridge]);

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

  // Refreshes asked for and not yet answered. The engine runs one at a
  // time (one asked for meanwhile waits and shares the next), and the
  // automatic one is skipped while any is under way.
  const refreshesUnderWay = useRef(0);
  const refreshOf = useCallback(
    (automatic: boolean) => {
      if (automatic && refreshesUnderWay.current > 0) return;
      refreshesUnderWay.current += 1;
      // An automatic refresh shows only once it lasts: one answered at once
      // with what the page holds then changes no state and draws nothing.
      const shown = automatic ? setTimeout(() => setRefreshing(true), REFRESH_SHOWN_AFTER_MS) : undefined;
      if (!automatic) setRefreshing(true);
      bridge
        .refresh(automatic)
        .then(
          (snapshot) => setData((state) => withSnapshot(state, snapshot)),
          (error: unknown) => notify(errorText(error), true),
        )
        .finally(() => {
          clearTimeout(shown);
          refreshesUnderWay.current -= 1;
          if (refreshesUnderWay.current === 0) setRefreshing(false);
        });
    },
    [bridge, notify],
  );
  const refresh = useCallback(() => refreshOf(false), [refreshOf]);

  // Counted from the moment it was switched on (or from start).
  useEffect(() => {
    if (mode !== "desktop" || !autoRefresh) return;
    const timer = setInterval(() => refreshOf(true), AUTO_REFRESH_MS);
    return () => clearInterval(timer);
  }, [mode, autoRefresh, refreshOf]);

  const replaceData = useCallback((snapshot: Snapshot) => setData((state) => replacedBy(state, snapshot)), []);

  return {
    projects,
    runs,
    harborwick,
    unreadableProjects: unreadableOf(data),
    loading,
    refreshing,
    refresh,
    retention,
    changeRetention: (count) => void changeStoreRetention(count, { bridge, setRetention, replaceData, notify }),
    replaceData,
    launched: (run) => setData((state) => withLaunchedRun(state, run)),
    savedProject: (project) => setData((state) => withSavedProject(state, project)),
    removedProject: (projectId) => setData((state) => withoutProject(state, projectId)),
  };
}
