// The table of runs shared by the run history views and the project page.
// Only the rows in sight are drawn; the others stand as space.
import { GitCommitHorizontal, Terminal } from "lucide-react";
import { memo } from "react";
import { usePageActions } from "../page/page_actions";
import { Age, Duration } from "../components/ClockText";
import { EmptyState } from "../components/EmptyState";
import { SpacerRow } from "../components/SpacerRow";
import { StatusBadge } from "../components/StatusBadge";
import { useLineWindow } from "../components/useLineWindow";
import type { Run } from "../records";
import { withVisibleControls } from "../text/bidi_controls";
import { localDateTime } from "../text/local_time";
import { Isolated, VisibleControls } from "../components/VisibleControls";

export interface HistoryTableProps {
  /** Shown in the order given. */
  runs: readonly Run[];
}

const COLUMNS = [
  "Project / command",
  "Status / exit",
  "Environment",
  "Trigger / commit",
  "Duration",
  "Started",
  "",
];

// One row, until one is measured.
const ROW_PX = 58;

// A row is drawn again only when its run changes.
const HistoryRow = memo(function HistoryRow({ run, showLogs }: { run: Run; showLogs: (run: Run) => void }) {
  // The row stays a row of the table; the pointer may press it anywhere,
  // and its keyboard stop is the logs button in its last cell, whose press
  // reaches the row's handler.
  return (
    <tr className="history-row" onClick={() => showLogs(run)}>
      <td>
        <strong title={`${withVisibleControls(run.projectName)} · ${withVisibleControls(run.name)}`}>
          <Isolated text={run.projectName} /> · <Isolated text={run.name} />
        </strong>
        <code>
          <VisibleControls text={run.command} />
        </code>
      </td>
      <td>
        <StatusBadge status={run.status} /> · {run.exitCode ?? "—"}
      </td>
      <td>
        <span className="tag">{run.environment}</span>
      </td>
      <td>
        {run.details?.triggerSource || "manual"} · <GitCommitHorizontal size={12} />
        <span className="commit">{run.commit ? run.commit.slice(0, 7) : "—"}</span>
      </td>
      <td>
        <span className="mono">
          <Duration run={run} />
        </span>
      </td>
      <td title={localDateTime(run.startedAt)}>
        <Age at={run.startedAt} />
      </td>
      <td>
        <button
          type="button"
          className="icon-btn history-logs"
          aria-label={`Logs ${withVisibleControls(run.projectName)} · ${withVisibleControls(run.name)}`}
        >
          <Terminal size={13} />
        </button>
      </td>
    </tr>
  );
});

export function HistoryTable({ runs }: HistoryTableProps) {
  const { showLogs } = usePageActions();
  const { ref, start, end, before, after } = useLineWindow<HTMLTableElement>({
    count: runs.length,
    estimate: ROW_PX,
    items: ":scope > tbody > tr.history-row",
  });
  if (runs.length === 0) {
    return (
      <EmptyState title="No runs to show" icon={Terminal}>
        <p>Run a command to start building your history.</p>
      </EmptyState>
    );
  }
  return (
    <div className="table-wrap">
      <table ref={ref} className="data-table">
        <thead>
          <tr>
            {COLUMNS.map((title, index) => (
              // The last column holds each row's logs button: its heading is
              // for assistive technology only.
              <th key={index}>{title || <span className="visually-hidden">Logs</span>}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          <SpacerRow height={before} columns={COLUMNS.length} />
          {runs.slice(start, end).map((run) => (
            <HistoryRow key={run.id} run={run} showLogs={showLogs} />
          ))}
          <SpacerRow height={after} columns={COLUMNS.length} />
        </tbody>
      </table>
    </div>
  );
}
