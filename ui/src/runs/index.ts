export { isActive, mergeRuns, RUN_LIST_BOUND } from "./merge";
export { formatAge, formatDuration, projectStatus } from "./derived";
export { completionNotice, QUICK_SUCCESS_MS } from "./notices";
export {
  INITIAL_HARBORWICK,
  INITIAL_RUN_DATA,
  replacedBy,
  withLaunchedRun,
  withLoadedRun,
  withRunUpdate,
  withSnapshot,
} from "./state";
export { startRunUpdates, type RunSource, type RunUpdateHandlers } from "./startup";
export { useRunUpdates } from "./useRunUpdates";
export { useRunOutput } from "./useRunOutput";
