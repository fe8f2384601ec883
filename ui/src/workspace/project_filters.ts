// The filters the project views and the history share: the search, the
// status filter, the wendle and favourites only. The page keeps them as one
// value changed by one function, as the history's own filters are.
import { ALL_PROJECTS } from "./wendles";

export interface ProjectFilters {
  search: string;
  /** "all" or a status the view filters by. */
  status: string;
  /** The selected group, or "All projects". */
  wendle: string;
  favoritesOnly: boolean;
}

export const INITIAL_PROJECT_FILTERS: ProjectFilters = Object.freeze({
  search: "",
  status: "all",
  wendle: ALL_PROJECTS,
  favoritesOnly: false,
});

/** On a move to another view the search and status filter start again; the wendle and favourites stay. */
export function navigatedFilters(filters: ProjectFilters): ProjectFilters {
  return { ...filters, search: INITIAL_PROJECT_FILTERS.search, status: INITIAL_PROJECT_FILTERS.status };
}
