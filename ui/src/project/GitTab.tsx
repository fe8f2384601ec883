// The project's repository: where it comes from, where it stands, and its git actions.
import { Copy, ExternalLink, GitBranch } from "lucide-react";
import { usePageActions } from "../page/page_actions";
import { DetailLine } from "../components/DetailLine";
import { SectionHeading } from "../components/SectionHeading";
import type { Project } from "../records";
import { Isolated } from "../components/VisibleControls";
import { hasWebAddress } from "../records/repository";

export interface GitTabProps {
  project: Project;
}

export function GitTab({ project }: GitTabProps) {
  const { openReview, open, copy } = usePageActions();
  const { git } = project;
  const gitActions = project.commands.filter((preset) => preset.command.startsWith("git "));
  return (
    <div className="panel git-panel">
      <SectionHeading title="Repository">
        <button
          type="button"
          className="button secondary small"
          disabled={!hasWebAddress(project)}
          onClick={() => open(project, "repository")}
        >
          <ExternalLink size={13} /> Open repository
        </button>
      </SectionHeading>
      <DetailLine label="Origin">{git.remote ? <Isolated text={git.remote} /> : "No remote configured"}</DetailLine>
      <DetailLine label="Branch">
        <GitBranch size={12} /> {git.branch ? <Isolated text={git.branch} /> : "Not a Git repository"}
      </DetailLine>
      <DetailLine label="Commit">
        <span className="commit">{git.commit || "—"}</span>
        <button
          type="button"
          className="icon-btn"
          aria-label="Copy commit SHA"
          disabled={!git.commit}
          onClick={() => copy(git.commit)}
        >
          <Copy size={13} />
        </button>
      </DetailLine>
      <DetailLine label="Message">{git.message ? <Isolated text={git.message} /> : "—"}</DetailLine>
      <DetailLine label="Working tree">{`${git.changes} changes · ${git.ahead} ahead · ${git.behind} behind`}</DetailLine>
      {gitActions.length > 0 && (
        <div className="git-actions">
          {gitActions.map((preset) => (
            <button
              key={preset.id}
              type="button"
              className="button secondary small"
              onClick={() => openReview({ project, preset })}
            >
              <GitBranch size={13} /> <Isolated text={preset.name} />
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
