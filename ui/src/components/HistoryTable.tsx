// The table of runs shared by the run history views and the project page.
// Only the rows in sight are drawn; the others stand as space, and the
// table tells assistive technology how many rows it has in all.
import { GitCommitHorizontal, Terminal } from "lucide-react";
import { memo, type KeyboardEvent } from "react";
import type { Run } from "../records";
import { Age, Duration } from "./ClockText";
import { EmptyState } from "./EmptyState";
import { SpacerRow } from "./SpacerRow";
import { StatusBadge } from "./StatusBadge";
import { useLineWindow } from "./useLineWindow";
import { useStableHandlers } from "./useStableHandlers";

export interface HistoryTableProps {
  /** Shown in the order given. */
  runs: readonly Run[];
  /** Opens the output drawer on the run. */
  onLogs: (run: Run) => void;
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

// The format of toLocaleString, made once rather than at every row.
const LOCAL_DATE_TIME = new Intl.DateTimeFormat(undefined, {
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "numeric",
  minute: "numeric",
  second: "numeric",
});

// A row is drawn again only when its run or its place changes.
const HistoryRow = memo(function HistoryRow({
  run,
  rowIndex,
  onLogs,
}: {
  run: Run;
  rowIndex: number;
  onLogs: (run: Run) => void;
}) {
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Enter") onLogs(run);
  };
  return (
    <tr aria-rowindex={rowIndex} tabIndex={0} onClick={() => onLogs(run)} onKeyDown={onKey}>
      <td>
        <strong>
          {run.projectName} · {run.name}
        </strong>
        <code>{run.command}</code>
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
      <td title={LOCAL_DATE_TIME.format(run.startedAt)}>
        <Age at={run.startedAt} />
      </td>
      <td>
        <Terminal size={13} />
      </td>
    </tr>
  );
});

export function HistoryTable({ runs, onLogs }: HistoryTableProps) {
  const stable = useStableHandlers({ onLogs });
  const { ref, start, end, before, after } = useLineWindow<HTMLTableElement>({
    count: runs.length,
    estimate: ROW_PX,
    items: ":scope > tbody > tr[aria-rowindex]",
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
      <table ref={ref} className="data-table" aria-rowcount={runs.length + 1}>
        <thead>
          <tr aria-rowindex={1}>
            {COLUMNS.map((title, index) => (
              <th key={index}>{title}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          <SpacerRow height={before} columns={COLUMNS.length} />
          {runs.slice(start, end).map((run, offset) => (
            <HistoryRow key={run.id} run={run} rowIndex={start + offset + 2} onLogs={stable.onLogs} />
          ))}
          <SpacerRow height={after} columns={COLUMNS.length} />
        </tbody>
      </table>
    </div>
  );
}
