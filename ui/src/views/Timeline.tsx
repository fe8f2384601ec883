// The "Activity" view's timeline of the filtered runs, drawing only the
// rows in sight; the others stand as space.
import { Activity, ChevronRight } from "lucide-react";
import { EmptyState } from "../components/EmptyState";
import { StatusIcon } from "../components/StatusIcon";
import { useLineWindow } from "../components/useLineWindow";
import { usePageActions } from "../page/page_actions";
import type { Run } from "../records";
import { Isolated, VisibleControls } from "../components/VisibleControls";

// The formats of toLocaleTimeString and toLocaleDateString with these
// options, made once: those calls build a new format at every call, a
// quarter of a millisecond each.
const TIME = new Intl.DateTimeFormat([], { hour: "2-digit", minute: "2-digit" });
const DATE = new Intl.DateTimeFormat([], { month: "short", day: "numeric" });

export function timelineTime(run: Run): string {
  return TIME.format(run.endedAt ?? run.startedAt);
}

export function timelineDate(run: Run): string {
  return DATE.format(run.startedAt);
}

// One row, until one is measured.
const ROW_PX = 52;

export function Timeline({ runs }: { runs: readonly Run[] }) {
  const { showLogs } = usePageActions();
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
        <button key={run.id} type="button" className="timeline-row" onClick={() => showLogs(run)}>
          <span className="timeline-time">
            {timelineTime(run)}
            <small>{timelineDate(run)}</small>
          </span>
          <StatusIcon status={run.status} />
          <span>
            <strong>
              <Isolated text={run.projectName} />
            </strong>
            <span>
              <Isolated text={run.name} /> · {run.status}
            </span>
          </span>
          <code>
            <VisibleControls text={run.command} />
          </code>
          <span className="tag">{run.environment}</span>
          <ChevronRight size={14} />
        </button>
      ))}
      {after > 0 && <div className="window-spacer" aria-hidden="true" style={{ height: after }} />}
    </div>
  );
}
