// The "Activity" view's timeline of the filtered runs, drawing only the
// rows in sight; the others stand as space.
import { Activity, ChevronRight } from "lucide-react";
import { EmptyState } from "../components/EmptyState";
import { StatusIcon } from "../components/StatusIcon";
import { useLineWindow } from "../components/useLineWindow";
import type { Run } from "../records";

export function timelineTime(run: Run): string {
  return new Date(run.endedAt ?? run.startedAt).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
}

export function timelineDate(run: Run): string {
  return new Date(run.startedAt).toLocaleDateString([], { month: "short", day: "numeric" });
}

// One row, until one is measured.
const ROW_PX = 52;

export function Timeline({ runs, onShowLogs }: { runs: readonly Run[]; onShowLogs: (run: Run) => void }) {
  const { ref, start, end, before, after } = useLineWindow<HTMLDivElement>({
    count: runs.length,
    estimate: ROW_PX,
    items: ":scope > .timeline-row",
  });
  if (runs.length === 0) {
    return (
      <EmptyState title="Nothing on the timeline yet" icon={Activity}>
        <p>Run a command or change your filters.</p>
      </EmptyState>
    );
  }
  return (
    <div ref={ref} className="timeline panel">
      {before > 0 && <div className="window-spacer" aria-hidden="true" style={{ height: before }} />}
      {runs.slice(start, end).map((run) => (
        <button key={run.id} type="button" className="timeline-row" onClick={() => onShowLogs(run)}>
          <span className="timeline-time">
            {timelineTime(run)}
            <small>{timelineDate(run)}</small>
          </span>
          <StatusIcon status={run.status} />
          <span>
            <strong>{run.projectName}</strong>
            <span>
              {run.name} · {run.status}
            </span>
          </span>
          <code>{run.command}</code>
          <span className="tag">{run.environment}</span>
          <ChevronRight size={14} />
        </button>
      ))}
      {after > 0 && <div className="window-spacer" aria-hidden="true" style={{ height: after }} />}
    </div>
  );
}
