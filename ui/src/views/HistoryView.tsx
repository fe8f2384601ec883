// "Runs", "Deployments" and "Activity": the run history under one filter
// bar. The filters live with the page owner; a row opens its logs through
// the page actions. The list is derived again whenever the runs, the
// projects, the view or a filter changes, and with the clock while it is
// sorted by length and a run has not ended.
import { Check, Rocket, ShieldCheck } from "lucide-react";
import { useMemo } from "react";
import { HistoryTable } from "./HistoryTable";
import type { BridgeOperations } from "../bridge/operations";
import { useClockValue } from "../page/page_clock";
import type { Project, Run } from "../records";
import { finishedCount, useOutputMatches } from "../runs/output_search";
import { Timeline } from "./Timeline";
import { deploymentSummary, filterRuns, sortRuns, type HistoryViewName } from "./history";
import { HistoryFilters, type HistoryFilterState } from "./HistoryFilters";
import type { ProjectFilters } from "../workspace/project_filters";

type HistoryOwnState = Omit<HistoryFilterState, "search" | "statusFilter" | "onSearchChange" | "onStatusFilterChange">;

/** The filter bar's state and setters, and what the list is made of. */
export interface HistoryViewProps extends HistoryOwnState {
  view: HistoryViewName;
  projects: readonly Project[];
  /** Every loaded run, newest first. */
  runs: readonly Run[];
  /** The search, status filter and wendle the project views share; favourites do not apply here. */
  filters: ProjectFilters;
  /** Changes the named filters and keeps the others. */
  onFiltersChange: (change: Partial<ProjectFilters>) => void;
  /** For the output search. */
  bridge: Pick<BridgeOperations, "searchOutput">;
}

function DeploymentSummary({ projects, runs }: { projects: readonly Project[]; runs: readonly Run[] }) {
  const { targets, successful } = useMemo(() => deploymentSummary(projects, runs), [projects, runs]);
  return (
    <div className="deployment-summary">
      <div className="panel">
        <Rocket size={16} />
        <span>Deployment targets</span>
        <strong>{targets}</strong>
      </div>
      <div className="panel">
        <ShieldCheck size={16} />
        <span>Production safeguards</span>
        <strong className="lime">Enabled</strong>
      </div>
      <div className="panel">
        <Check size={16} />
        <span>Successful releases</span>
        <strong>{successful}</strong>
      </div>
    </div>
  );
}

export function HistoryView({ view, projects, runs, filters, onFiltersChange, bridge, ...ownState }: HistoryViewProps) {
  const { wendle, search, status: statusFilter } = filters;
  const { historyFilters } = ownState;
  const filterState: HistoryFilterState = {
    ...ownState,
    search,
    statusFilter,
    onSearchChange: (text) => onFiltersChange({ search: text }),
    onStatusFilterChange: (status) => onFiltersChange({ status }),
  };
  const outputMatches = useOutputMatches(bridge, search, finishedCount(runs));
  const filtered = useMemo(
    () => filterRuns(runs, projects, { view, filters: historyFilters, statusFilter, wendle, search, outputMatches }),
    [runs, projects, view, historyFilters, statusFilter, wendle, search, outputMatches],
  );
  // Lengths of runs that have not ended grow with the clock; otherwise the
  // order does not depend on it, and the clock is not followed.
  const byClock = historyFilters.sort === "duration" && filtered.some((run) => run.endedAt == null);
  const now = useClockValue((time) => (byClock ? time : 0));
  const shown = useMemo(() => sortRuns(filtered, historyFilters.sort, now), [filtered, historyFilters.sort, now]);
  return (
    <>
      <HistoryFilters {...filterState} projects={projects} runs={runs} resultCount={shown.length} />
      {view === "Deployments" && <DeploymentSummary projects={projects} runs={runs} />}
      {view === "Activity" ? <Timeline runs={shown} /> : <HistoryTable runs={shown} />}
    </>
  );
}
