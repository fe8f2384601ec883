// The recent activity panel of the home view's rail.
import { ArrowRight, ArrowUpRight } from "lucide-react";
import { Age } from "../components/ClockText";
import { SectionHeading } from "../components/SectionHeading";
import { StatusIcon } from "../components/StatusIcon";
import { usePageActions } from "../page/page_actions";
import type { Run } from "../records";
import { activityLine } from "./projects";
import { withVisibleControls } from "../text/bidi_controls";
import { Isolated, VisibleControls } from "../components/VisibleControls";

export interface ActivityRailProps {
  runs: readonly Run[];
}

export function ActivityRail({ runs }: ActivityRailProps) {
  const { showLogs, navigate } = usePageActions();
  const recent = runs.slice(0, 6);
  return (
    <section className="activity-panel panel">
      <SectionHeading title="Recent activity">
        <button type="button" className="icon-btn" aria-label="All activity" onClick={() => navigate("Activity")}>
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
              <button key={run.id} type="button" className="activity-item" onClick={() => showLogs(run)}>
                <StatusIcon status={run.status} />
                <span>
                  <strong title={withVisibleControls(run.projectName)} dir="auto">
                    <VisibleControls text={run.projectName} />
                  </strong>
                  <span
                    className={run.status === "failed" ? "orange-text" : undefined}
                    title={withVisibleControls(`${line.name}${line.rest}`)}
                  >
                    {line.name && <Isolated text={line.name} />}
                    <VisibleControls text={line.rest} />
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
      <button type="button" className="rail-footer" onClick={() => navigate("Activity")}>
        View all activity
        <ArrowRight size={13} />
      </button>
    </section>
  );
}
