// The project list in table mode.
import { Play, Terminal } from "lucide-react";
import { BranchChip } from "../components/BranchChip";
import { ProjectAvatar } from "../components/ProjectAvatar";
import { StatusBadge } from "../components/StatusBadge";
import type { Project, Run, RunRequest } from "../records";
import { projectStatus } from "../runs/derived";
import { tableSelection } from "./projects";

export interface ProjectTableProps {
  projects: readonly Project[];
  /** Every loaded run, newest first. */
  runs: readonly Run[];
  onOpenProject: (project: Project) => void;
  onOpenReview: (request: RunRequest) => void;
  onShowLogs: (run: Run) => void;
  onUrl: (url: string) => void;
}

export function ProjectTable({ projects, runs, onOpenProject, onOpenReview, onShowLogs, onUrl }: ProjectTableProps) {
  return (
    <div className="table-wrap">
      <table className="data-table project-table">
        <thead>
          <tr>
            <th>Project</th>
            <th>Status</th>
            <th>Branch</th>
            <th>Port</th>
            <th>Actions</th>
          </tr>
        </thead>
        <tbody>
          {projects.map((project) => {
            const { newest, running, development } = tableSelection(project, runs);
            return (
              <tr key={project.id}>
                <td>
                  <button type="button" className="table-project" onClick={() => onOpenProject(project)}>
                    <ProjectAvatar project={project} small />
                    <span>
                      <strong>{project.name}</strong>
                      <span>{project.technologies.join(" · ")}</span>
                    </span>
                  </button>
                </td>
                <td>
                  <StatusBadge status={projectStatus(project, runs)} />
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
                          onClick={() => onUrl(`http://localhost:${port}`)}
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
                    aria-label={`Run ${project.name}`}
                    disabled={!development}
                    onClick={() => development && onOpenReview({ project, preset: development, restart: running })}
                  >
                    <Play size={13} />
                  </button>
                  <button
                    type="button"
                    className="icon-btn"
                    aria-label={`Logs ${project.name}`}
                    disabled={!newest}
                    onClick={() => newest && onShowLogs(newest)}
                  >
                    <Terminal size={13} />
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
