// The table of runs shared by the run history views and the project page.
import { GitCommitHorizontal, Terminal } from "lucide-react";
import type { KeyboardEvent } from "react";
import type { Run } from "../records";
import { formatAge, formatDuration } from "../runs/derived";
import { EmptyState } from "./EmptyState";
import { StatusBadge } from "./StatusBadge";

export interface HistoryTableProps {
  /** Shown in the order given. */
  runs: readonly Run[];
  /** Opens the output drawer on the run. */
  onLogs: (run: Run) => void;
  /** The page clock, so durations and ages follow it; the current time when absent. */
  now?: number;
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

export function HistoryTable({ runs, onLogs, now = Date.now() }: HistoryTableProps) {
  if (runs.length === 0) {
    return (
      <EmptyState title="No runs to show" icon={Terminal}>
        <p>Run a command to start building your history.</p>
      </EmptyState>
    );
  }
  // A row acts as a button: Enter and Space open its logs, and Space does
  // not scroll the page as well.
  const onKey = (run: Run) => (event: KeyboardEvent) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onLogs(run);
  };
  return (
    <div className="table-wrap">
      <table className="data-table">
        <thead>
          <tr>
            {COLUMNS.map((title, index) => (
              <th key={index}>{title}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {runs.map((run) => (
            <tr key={run.id} role="button" tabIndex={0} onClick={() => onLogs(run)} onKeyDown={onKey(run)}>
              <td>
                <strong>
                  <bdi>{run.projectName}</bdi> · <bdi>{run.name}</bdi>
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
                <span className="mono">{formatDuration(run, now)}</span>
              </td>
              <td title={new Date(run.startedAt).toLocaleString()}>{formatAge(run.startedAt, now)}</td>
              <td>
                <Terminal size={13} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
