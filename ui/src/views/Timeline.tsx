// The "Activity" view's timeline of the filtered runs.
import { Activity, ChevronRight } from "lucide-react";
import { EmptyState } from "../components/EmptyState";
import { StatusIcon } from "../components/StatusIcon";
import type { Run } from "../records";

export function timelineTime(run: Run): string {
  return new Date(run.endedAt ?? run.startedAt).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
}

export function timelineDate(run: Run): string {
  return new Date(run.startedAt).toLocaleDateString([], { month: "short", day: "numeric" });
}

export function Timeline({ runs, onShowLogs }: { runs: readonly Run[]; onShowLogs: (run: Run) => void }) {
  if (runs.length === 0) {
    return (
      <EmptyState title="Nothing on the timeline yet" icon={Activity}>
        <p>Run a command or change your filters.</p>
      </EmptyState>
    );
  }
  return (
    <div className="timeline panel">
      {runs.map((run) => (
        <button key={run.id} type="button" className="timeline-row" onClick={() => onShowLogs(run)}>
          <span className="timeline-time">
            {timelineTime(run)}
            <small>{timelineDate(run)}</small>
          </span>
          <StatusIcon status={run.status} />
          <span>
            <strong>{run.projectName}</strong>
            <span>
              <bdi>{run.name}</bdi> · {run.status}
            </span>
          </span>
          <code>{run.command}</code>
          <span className="tag">{run.environment}</span>
          <ChevronRight size={14} />
        </button>
      ))}
    </div>
  );
}
