// The project list in table mode, drawing only the rows in sight; the rows
// not drawn stand as space, and the table tells assistive technology how
// many rows it has in all.
import { Play, Terminal } from "lucide-react";
import { BranchChip } from "../components/BranchChip";
import { ProjectAvatar } from "../components/ProjectAvatar";
import { StatusBadge } from "../components/StatusBadge";
import { SpacerRow } from "../components/SpacerRow";
import { useLineWindow } from "../components/useLineWindow";
import { usePageActions } from "../page/page_actions";
import type { Project } from "../records";
import type { ProjectRuns } from "../runs/project_runs";
import { tableSelection } from "./projects";
import { VisibleControls } from "../components/VisibleControls";
import { withVisibleControls } from "../text/bidi_controls";

export interface ProjectTableProps {
  projects: readonly Project[];
  runs: ProjectRuns;
}

const COLUMNS = 5;
// One row, until one is measured.
const ROW_PX = 58;

export function ProjectTable({ projects, runs }: ProjectTableProps) {
  const { openProject, openReview, showLogs, url } = usePageActions();
  const { ref, start, end, before, after } = useLineWindow<HTMLTableElement>({
    count: projects.length,
    estimate: ROW_PX,
    items: ":scope > tbody > tr[aria-rowindex]",
  });
  return (
    <div className="table-wrap">
      <table ref={ref} className="data-table project-table" aria-rowcount={projects.length + 1}>
        <thead>
          <tr aria-rowindex={1}>
            <th>Project</th>
            <th>Status</th>
            <th>Branch</th>
            <th>Port</th>
            <th>Actions</th>
          </tr>
        </thead>
        <tbody>
          <SpacerRow height={before} columns={COLUMNS} />
          {projects.slice(start, end).map((project, offset) => {
            const own = runs.runsOf(project.id);
            const { newest, running, development } = tableSelection(project, own);
            return (
              <tr key={project.id} aria-rowindex={start + offset + 2}>
                <td>
                  <button type="button" className="table-project" onClick={() => openProject(project)}>
                    <ProjectAvatar project={project} small />
                    <span>
                      <strong title={withVisibleControls(project.name)} dir="auto">
                        <VisibleControls text={project.name} />
                      </strong>
                      <span>{project.technologies.join(" · ")}</span>
                    </span>
                  </button>
                </td>
                <td>
                  <StatusBadge status={runs.statusOf(project.id)} />
                </td>
                <td>
                  <BranchChip project={project} />
                </td>
                <td>
                  {running
                    ? running.ports.map((port) => (
                        <button
                          key={port}
                          type="button"
                          className="text-link mono"
                          onClick={() => url(`http://localhost:${port}`)}
                        >
                          :{port}
                        </button>
                      ))
                    : "—"}
                </td>
                <td className="table-actions">
                  <button
                    type="button"
                    className="icon-btn"
                    aria-label={`Run ${withVisibleControls(project.name)}`}
                    disabled={!development}
                    onClick={() => development && openReview({ project, preset: development, restart: running })}
                  >
                    <Play size={13} />
                  </button>
                  <button
                    type="button"
                    className="icon-btn"
                    aria-label={`Logs ${withVisibleControls(project.name)}`}
                    disabled={!newest}
                    onClick={() => newest && showLogs(newest)}
                  >
                    <Terminal size={13} />
                  </button>
                </td>
              </tr>
            );
          })}
          <SpacerRow height={after} columns={COLUMNS} />
        </tbody>
      </table>
    </div>
  );
}
