// The project's deployment targets, one per deploy action, and their history.
import { Play, Rocket } from "lucide-react";
import { useMemo } from "react";
import { usePageActions } from "../page/page_actions";
import { SectionHeading } from "../components/SectionHeading";
import type { Project, Run } from "../records";
import { HistoryTable } from "../views/HistoryTable";
import { VisibleControls } from "../components/VisibleControls";
import { withVisibleControls } from "../text/bidi_controls";

export interface DeploymentsTabProps {
  project: Project;
  /** The project's runs, newest first. */
  projectRuns: readonly Run[];
}

export function DeploymentsTab({ project, projectRuns }: DeploymentsTabProps) {
  const { openReview } = usePageActions();
  const targets = project.commands.filter((preset) => preset.category === "Deploy");
  const deploys = useMemo(() => projectRuns.filter((run) => run.category === "Deploy"), [projectRuns]);
  return (
    <>
      <div className="deployment-targets">
        {targets.map((preset) => (
          <div key={preset.id} className="panel">
            <Rocket size={17} />
            <h2>{preset.environment}</h2>
            <code>
              <VisibleControls text={preset.command} />
            </code>
            <button
              type="button"
              className="button secondary small"
              aria-label={`Deploy ${withVisibleControls(preset.name)}`}
              onClick={() => openReview({ project, preset })}
            >
              <Play size={13} /> Deploy
            </button>
          </div>
        ))}
      </div>
      <section>
        <SectionHeading title="Deployment history" />
        <HistoryTable runs={deploys} />
      </section>
    </>
  );
}
