// The project list in grid mode: one card per shown project, in project
// order, drawing only the rows of cards in sight. The grid keeps the
// stylesheet's columns at every width; the rows not drawn stand as space.
// A card is drawn again only when its project or its runs change.
import { memo } from "react";
import { ProjectCard } from "../components/ProjectCard";
import { useLineWindow } from "../components/useLineWindow";
import { useStableHandlers } from "../components/useStableHandlers";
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

type CardHandlers = Omit<ProjectGridProps, "projects" | "runs">;

// A row of cards and the gap under it, and the columns of a wide window,
// until they are measured.
const CARD_ROW_PX = 188;
const COLUMNS = 3;

const GridCard = memo(function GridCard({
  project,
  runs,
  handlers,
}: {
  project: Project;
  runs: readonly Run[];
  handlers: CardHandlers;
}) {
  return (
    <ProjectCard
      project={project}
      runs={runs}
      onDetail={() => handlers.onOpenProject(project)}
      onRun={handlers.onOpenReview}
      onStop={handlers.onStop}
      onLogs={handlers.onShowLogs}
      onSave={handlers.onSave}
      onOpen={handlers.onOpen}
      onUrl={handlers.onUrl}
      onAddAction={handlers.onAddAction}
    />
  );
});

export function ProjectGrid({ projects, runs, ...handlers }: ProjectGridProps) {
  const stable = useStableHandlers(handlers);
  const { ref, start, end, before, after } = useLineWindow<HTMLDivElement>({
    count: projects.length,
    estimate: CARD_ROW_PX,
    columnsEstimate: COLUMNS,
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
        <GridCard key={project.id} project={project} runs={runs.runsOf(project.id)} handlers={stable} />
      ))}
    </div>
  );
}
