// The project list in grid mode: one card per shown project, in project
// order, drawing only the rows of cards in sight. The grid keeps the
// stylesheet's columns at every width; the rows not drawn stand as space.
// A card is drawn again only when its project or its runs change.
import { memo } from "react";
import { ProjectCard } from "./ProjectCard";
import { useLineWindow } from "../components/useLineWindow";
import type { Project } from "../records";
import type { ProjectRuns } from "../runs/project_runs";

export interface ProjectGridProps {
  projects: readonly Project[];
  runs: ProjectRuns;
}

// A row of cards and the gap under it, and the columns of a wide window,
// until they are measured.
const CARD_ROW_PX = 188;
const COLUMNS = 3;

// The page actions a card reads stay the same object, so its project and
// its runs are all that can draw it again.
const GridCard = memo(ProjectCard);

export function ProjectGrid({ projects, runs }: ProjectGridProps) {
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
        <GridCard key={project.id} project={project} runs={runs.runsOf(project.id)} />
      ))}
    </div>
  );
}
