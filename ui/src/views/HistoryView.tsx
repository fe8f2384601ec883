// "Runs", "Deployments" and "Activity": the run history under one filter
// bar. The filters live with the page owner; the list is derived again
// whenever the runs, the projects, the view or a filter changes, and with
// the clock while it is sorted by length and a run has not ended.
import { Check, Rocket, ShieldCheck } from "lucide-react";
import { useMemo } from "react";
import { HistoryTable } from "../components/HistoryTable";
import type { BridgeOperations } from "../bridge/operations";
import { useClockValue } from "../components/page_clock";
import type { Project, Run } from "../records";
import { finishedCount, useOutputMatches } from "../runs/output_search";
import { Timeline } from "./Timeline";
import {
  deploymentSummary,
  filterRuns,
  sortRuns,
  type HistoryFilters as Filters,
  type HistoryViewName,
} from "./history";
import { HistoryFilters } from "./HistoryFilters";

export interface HistoryViewProps {
  view: HistoryViewName;
  projects: readonly Project[];
  /** Every loaded run, newest first. */
  runs: readonly Run[];
  /** The selected group, or "All projects". */
  wendle: string;
  search: string;
  statusFilter: string;
  historyFilters: Filters;
  /** The retention in force. */
  retention: number;
  onSearchChange: (text: string) => void;
  onStatusFilterChange: (filter: string) => void;
  onHistoryFiltersChange: (filters: Filters) => void;
  /** Sets the retention and replaces the page state with a new snapshot. */
  onRetentionChange: (count: number) => void;
  /** Opens the output drawer on the run. */
  onShowLogs: (run: Run) => void;
  /** The page's bridge client unless the shell hands in its own. */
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

export function HistoryView(props: HistoryViewProps) {
  const { view, projects, runs, historyFilters, statusFilter, wendle, search, bridge } = props;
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
      <HistoryFilters
        projects={projects}
        runs={runs}
        resultCount={shown.length}
        search={props.search}
        statusFilter={props.statusFilter}
        historyFilters={props.historyFilters}
        retention={props.retention}
        onSearchChange={props.onSearchChange}
        onStatusFilterChange={props.onStatusFilterChange}
        onHistoryFiltersChange={props.onHistoryFiltersChange}
        onRetentionChange={props.onRetentionChange}
      />
      {view === "Deployments" && <DeploymentSummary projects={projects} runs={runs} />}
      {view === "Activity" ? (
        <Timeline runs={shown} onShowLogs={props.onShowLogs} />
      ) : (
        <HistoryTable runs={shown} onLogs={props.onShowLogs} />
      )}
    </>
  );
}
