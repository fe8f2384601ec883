// The content of the main area under the page heading, one view at a time.
// Everything a view shows comes from the shell's state through these props,
// and every change goes back through the shell's handlers.
import type { BridgeMode, BridgeOperations } from "../bridge/operations";
import type { HarborwickStatus, OpenTarget, Project, Run, RunRequest } from "../records";
import type { GroupCategory } from "./group_actions";
import type { HistoryFilters } from "../views/history";
import type { ViewMode } from "../views/projects";
import type { ViewName } from "./views";
import { HistoryView } from "../views/HistoryView";
import { ProjectsView } from "../views/ProjectsView";
import { SettingsView } from "../views/SettingsView";

export interface ViewContentProps {
  view: ViewName;
  mode: BridgeMode;
  /** For the output search of the history views. */
  bridge: Pick<BridgeOperations, "searchOutput">;
  projects: readonly Project[];
  /** Every loaded run, newest first. */
  runs: readonly Run[];
  harborwick: HarborwickStatus;

  /** The selected group, or "All projects". */
  wendle: string;
  statusFilter: string;
  favoritesOnly: boolean;
  search: string;
  viewMode: ViewMode;
  groupMenuOpen: boolean;
  historyFilters: HistoryFilters;
  /** The retention in force, 500 until the native side answers. */
  retention: number;
  autoRefresh: boolean;

  onWendleChange: (wendle: string) => void;
  onStatusFilterChange: (filter: string) => void;
  onFavoritesOnlyChange: (on: boolean) => void;
  onSearchChange: (text: string) => void;
  /** Sets the view mode and stores it. */
  onViewModeChange: (mode: ViewMode) => void;
  onGroupMenuChange: (open: boolean) => void;
  onHistoryFiltersChange: (change: Partial<HistoryFilters>) => void;
  /** Sets the store's retention, then replaces the page data by a new snapshot. */
  onRetentionChange: (count: number) => void;
  /** Inverts the automatic refresh and stores it. */
  onAutoRefreshToggle: () => void;
  /** Browser demo: the whole page data replaced by the fresh demo state. */
  onResetDemo: () => void;

  onNavigate: (view: ViewName) => void;
  onGroupAction: (category: GroupCategory) => void;
  onStopAll: () => void;
  /** The refresh of the page heading's button and of "Check Git status". */
  onRefresh: () => void;
  onOpenProject: (project: Project) => void;
  onOpenReview: (request: RunRequest) => void;
  onShowLogs: (run: Run) => void;
  onAddProject: () => void;
  onOpenPalette: () => void;
  onAddAction: (project: Project) => void;
  onStop: (run: Run) => void;
  /** The shell's save handler; it has shown any failure already and settles either way. */
  onSave: (project: Project) => Promise<unknown>;
  onOpen: (project: Project, target: OpenTarget) => void;
  onUrl: (url: string) => void;
  /** Asks who listens on the port and opens the port-ownership dialog, or notifies the failure. */
  onInspectPort: (port: number) => void;
}

export function ViewContent(props: ViewContentProps) {
  switch (props.view) {
    case "The Wendle":
    case "Dashboard":
    case "Projects":
      return <ProjectsView {...props} view={props.view} />;
    case "Runs":
    case "Deployments":
    case "Activity":
      return <HistoryView {...props} view={props.view} />;
    case "Settings":
      return <SettingsView {...props} />;
  }
}
