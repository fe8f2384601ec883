// The recent activity panel of the home view's rail.
import { ArrowRight, ArrowUpRight } from "lucide-react";
import { Age } from "../components/ClockText";
import { SectionHeading } from "../components/SectionHeading";
import { StatusIcon } from "../components/StatusIcon";
import type { Run } from "../records";
import { activityLine } from "./projects";

export interface ActivityRailProps {
  runs: readonly Run[];
  onShowLogs: (run: Run) => void;
  onNavigate: (view: "Activity") => void;
}

export function ActivityRail({ runs, onShowLogs, onNavigate }: ActivityRailProps) {
  const recent = runs.slice(0, 6);
  return (
    <section className="activity-panel panel">
      <SectionHeading title="Recent activity">
        <button type="button" className="icon-btn" aria-label="All activity" onClick={() => onNavigate("Activity")}>
          <ArrowUpRight size={14} />
        </button>
      </SectionHeading>
      <div className="activity-list">
        {recent.length === 0 ? (
          <p className="muted">Your first command starts the timeline.</p>
        ) : (
          recent.map((run) => {
            const line = activityLine(run);
            return (
              <button key={run.id} type="button" className="activity-item" onClick={() => onShowLogs(run)}>
                <StatusIcon status={run.status} />
                <span>
                  <strong>{run.projectName}</strong>
                  <span className={run.status === "failed" ? "orange-text" : undefined}>
                    {line.name && <bdi>{line.name}</bdi>}
                    {line.rest}
                  </span>
                  <small>
                    <Age at={run.endedAt ?? run.startedAt} /> · {run.environment.toLowerCase()}
                  </small>
                </span>
              </button>
            );
          })
        )}
      </div>
      <button type="button" className="rail-footer" onClick={() => onNavigate("Activity")}>
        View all activity
        <ArrowRight size={13} />
      </button>
    </section>
  );
}
