export { ProjectsView, type ProjectsViewProps } from "./ProjectsView";
export {
  ActivityView,
  DeploymentsView,
  HistoryView,
  RunsView,
  type HistoryViewProps,
  type RunsViewProps,
} from "./HistoryView";
export { SettingsView, resetDemoWorkspace, type DemoResetEffects, type SettingsViewProps } from "./SettingsView";
export type { GroupCategory } from "./GroupMenu";
export {
  ALL_PROJECTS,
  wendleProjects,
  wendlesOf,
  type ProjectFilter,
  type ProjectViewName,
  type ViewMode,
} from "./projects";
export {
  changeRetention,
  INITIAL_HISTORY_FILTERS,
  type HistoryFilters,
  type HistorySort,
  type HistoryViewName,
  type RetentionEffects,
} from "./history";
