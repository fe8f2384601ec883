// "Runs", "Deployments" and "Activity": the run history under one filter
// bar. The filters live with the page owner; the list is derived on every
// redraw, so it follows the runs, the filters and the clock.
import { Check, Rocket, ShieldCheck } from "lucide-react";
import { HistoryTable } from "../components/HistoryTable";
import { bridge as pageBridge } from "../bridge";
import type { BridgeOperations } from "../bridge/operations";
import type { Project, Run } from "../records";
import { finishedCount, useOutputMatches } from "../runs/output_search";
import { Timeline } from "./Timeline";
import { deploymentSummary, historyRuns, type HistoryFilters as Filters, type HistoryViewName } from "./history";
import { HistoryFilters } from "./HistoryFilters";

export interface HistoryViewProps {
  view: HistoryViewName;
  projects: readonly Project[];
  /** Every loaded run, newest first. */
  runs: readonly Run[];
  /** The page clock. */
  now: number;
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
  bridge?: Pick<BridgeOperations, "searchOutput">;
}

function DeploymentSummary({ projects, runs }: { projects: readonly Project[]; runs: readonly Run[] }) {
  const { targets, successful } = deploymentSummary(projects, runs);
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
  const { view, projects, runs, now, bridge = pageBridge } = props;
  const outputMatches = useOutputMatches(bridge, props.search, finishedCount(runs));
  const shown = historyRuns(
    runs,
    projects,
    {
      view,
      filters: props.historyFilters,
      statusFilter: props.statusFilter,
      wendle: props.wendle,
      search: props.search,
      outputMatches,
    },
    now,
  );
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
        <HistoryTable runs={shown} onLogs={props.onShowLogs} now={now} />
      )}
    </>
  );
}

export type RunsViewProps = Omit<HistoryViewProps, "view">;

export const RunsView = (props: RunsViewProps) => <HistoryView view="Runs" {...props} />;
export const DeploymentsView = (props: RunsViewProps) => <HistoryView view="Deployments" {...props} />;
export const ActivityView = (props: RunsViewProps) => <HistoryView view="Activity" {...props} />;
