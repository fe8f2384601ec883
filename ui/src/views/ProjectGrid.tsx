// The project list in grid mode: one card per shown project, in project
// order, drawing only the rows of cards in sight. The grid keeps the
// stylesheet's columns at every width; the rows not drawn stand as space.
import { ProjectCard } from "../components/ProjectCard";
import { useLineWindow } from "../components/useLineWindow";
import type { OpenTarget, Project, Run, RunRequest } from "../records";
import type { ProjectRuns } from "./project_runs";

export interface ProjectGridProps {
  projects: readonly Project[];
  runs: ProjectRuns;
  onOpenProject: (project: Project) => void;
  onOpenReview: (request: RunRequest) => void;
  onStop: (run: Run) => void;
  onShowLogs: (run: Run) => void;
  onSave: (project: Project) => unknown;
  onOpen: (project: Project, target: OpenTarget) => void;
  onUrl: (url: string) => void;
  onAddAction: (project: Project) => void;
}

// A row of cards and the gap under it, until one is measured.
const CARD_ROW_PX = 190;

export function ProjectGrid({ projects, runs, ...handlers }: ProjectGridProps) {
  const { ref, start, end, before, after } = useLineWindow<HTMLDivElement>({
    count: projects.length,
    estimate: CARD_ROW_PX,
    items: ":scope > .project-card",
    grid: true,
  });
  return (
    <div
      ref={ref}
      className="project-grid"
      style={before > 0 || after > 0 ? { paddingTop: before, paddingBottom: after } : undefined}
    >
      {projects.slice(start, end).map((project) => (
        <ProjectCard
          key={project.id}
          project={project}
          runs={runs.runsOf(project.id)}
          onDetail={() => handlers.onOpenProject(project)}
          onRun={handlers.onOpenReview}
          onStop={handlers.onStop}
          onLogs={handlers.onShowLogs}
          onSave={handlers.onSave}
          onOpen={handlers.onOpen}
          onUrl={handlers.onUrl}
          onAddAction={handlers.onAddAction}
        />
      ))}
    </div>
  );
}
