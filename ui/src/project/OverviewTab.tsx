// The project at a glance: what it is, its working tree and its pinned actions.
import { Plus } from "lucide-react";
import { usePageActions } from "../page/page_actions";
import { ActionIcon } from "../components/ActionIcon";
import { BranchChip } from "../components/BranchChip";
import { DetailLine } from "../components/DetailLine";
import { SectionHeading } from "../components/SectionHeading";
import type { Project } from "../records";
import { sortedActions } from "./actions";
import { Isolated } from "../components/VisibleControls";

const PINNED_SHOWN = 5;

export interface OverviewTabProps {
  project: Project;
  /** Switches to the actions and opens the editor for a new one. */
  onAddActionOnActionsTab: () => void;
}

export function OverviewTab({ project, onAddActionOnActionsTab }: OverviewTabProps) {
  const { openReview } = usePageActions();
  const pinned = sortedActions(project).filter((preset) => preset.pinned);
  const { git } = project;
  return (
    <>
      <div className="detail-overview">
        <div className="panel">
          <SectionHeading title="Project at a glance" />
          <p className="project-description">{project.description || "Your next great project starts here."}</p>
          <DetailLine label="Technology">
            <span className="tags">
              {project.technologies.map((technology) => (
                <span key={technology} className="tag">
                  {technology}
                </span>
              ))}
            </span>
          </DetailLine>
          <DetailLine label="Package manager">{project.packageManager || "Not detected"}</DetailLine>
          <DetailLine label="Wendle">
            <Isolated text={project.group} />
          </DetailLine>
          <DetailLine label="Environment files">
            {project.envFiles.length > 0 ? project.envFiles.join(", ") : "None detected"}
          </DetailLine>
        </div>
        <div className="panel">
          <SectionHeading title="Working tree" />
          <DetailLine label="Branch">
            <BranchChip project={project} />
          </DetailLine>
          <DetailLine label="Changes">
            {git.changes > 0 ? `${git.changes} uncommitted changes` : "Clean working tree"}
          </DetailLine>
          <DetailLine label="Latest commit">{git.commit ? git.commit.slice(0, 7) : "—"}</DetailLine>
          <DetailLine label="Upstream">{`↑ ${git.ahead} ahead · ↓ ${git.behind} behind`}</DetailLine>
        </div>
      </div>
      <section>
        <SectionHeading title="Pinned actions" count={pinned.length}>
          <button type="button" className="text-link" onClick={onAddActionOnActionsTab}>
            <Plus size={13} /> Add action
          </button>
        </SectionHeading>
        {pinned.length > 0 ? (
          <div className="overview-action-chips">
            {pinned.slice(0, PINNED_SHOWN).map((preset) => (
              <button
                key={preset.id}
                type="button"
                className="button secondary"
                onClick={() => openReview({ project, preset })}
              >
                <ActionIcon name={preset.icon ?? "Terminal"} /> <Isolated text={preset.name} />
              </button>
            ))}
          </div>
        ) : (
          <p>Pin your most-used actions to keep them close at hand.</p>
        )}
      </section>
    </>
  );
}
