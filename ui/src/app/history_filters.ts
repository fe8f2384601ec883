// The run history filters the shell keeps while the user moves between
// views; only the search text and the status filter are reset by navigation.

export type HistorySort = "newest" | "oldest" | "duration";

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
