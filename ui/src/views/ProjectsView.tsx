// "The Wendle", "Dashboard" and "Projects": the registered projects as cards
// or a table under their filters, with the stat cards and the rail on the
// first two. The filters are the page owner's state, changed through its
// setters; what the cards, rows and rails ask for goes to the page actions.
import { Blocks, LayoutGrid, List, Plus, Search, ShieldCheck, Star } from "lucide-react";
import { BrandMark } from "../components/BrandMark";
import { EmptyState } from "../components/EmptyState";
import { useId, useMemo } from "react";
import { KeyCap } from "../components/KeyCap";
import { paletteKeycap } from "../page/keycaps";
import type { BridgeMode } from "../bridge/operations";
import { usePageActions } from "../page/page_actions";
import { ALL_PROJECTS, wendleProjects, wendlesOf } from "../workspace/wendles";
import { INITIAL_PROJECT_FILTERS, type ProjectFilters } from "../workspace/project_filters";
import type { Project, Run } from "../records";
import { ActivityRail } from "./ActivityRail";
import { GroupMenu } from "./GroupMenu";
import { PortsRail } from "./PortsRail";
import { ProjectGrid } from "./ProjectGrid";
import { useProjectRuns } from "../runs/useProjectRuns";
import { ProjectTable } from "./ProjectTable";
import {
  searchedProjects,
  statusCounts,
  withStatus,
  type ProjectFilter,
  type ProjectViewName,
} from "./projects";
import type { ViewMode } from "../page/preferences";
import { StatCards } from "./StatCards";
import { withVisibleControls } from "../text/bidi_controls";

export interface ProjectsViewProps {
  view: ProjectViewName;
  mode: BridgeMode;
  projects: readonly Project[];
  /** Every loaded run, newest first. */
  runs: readonly Run[];
  filters: ProjectFilters;
  viewMode: ViewMode;
  groupMenuOpen: boolean;

  /** Changes the named filters and keeps the others. */
  onFiltersChange: (change: Partial<ProjectFilters>) => void;
  /** Sets the view mode and stores it. */
  onViewModeChange: (viewMode: ViewMode) => void;
  onGroupMenuChange: (open: boolean) => void;
}

const FILTERS: ReadonlyArray<readonly [ProjectFilter, string]> = [
  ["all", "All"],
  ["running", "Running"],
  ["stopped", "Stopped"],
  ["failed", "Needs attention"],
];

export function ProjectsView(props: ProjectsViewProps) {
  const { view, projects, runs, filters, viewMode, onFiltersChange } = props;
  const listHeadingId = useId();
  const { wendle, status: statusFilter, favoritesOnly, search } = filters;
  const { addProject, openPalette } = usePageActions();
  const withRail = view !== "Projects";
  // Each list is derived again only when what it is made of changes; the
  // lists of thousands of projects are not walked at every drawing.
  const wendles = useMemo(() => wendlesOf(projects), [projects]);
  const inWendle = useMemo(() => wendleProjects(projects, wendle), [projects, wendle]);
  const byProject = useProjectRuns(runs);
  const counts = useMemo(() => statusCounts(inWendle, byProject), [inWendle, byProject]);
  // The search is not walked again when only the runs change.
  const searched = useMemo(() => searchedProjects(inWendle, { favoritesOnly, search }), [inWendle, favoritesOnly, search]);
  const shown = useMemo(() => withStatus(searched, byProject, statusFilter), [searched, byProject, statusFilter]);

  const resetFilters = () => {
    onFiltersChange(INITIAL_PROJECT_FILTERS);
  };

  return (
    <>
      {withRail && <StatCards projects={projects} runs={runs} mode={props.mode} />}
      <div className="operations-layout">
        <section className="projects-section" tabIndex={-1} aria-labelledby={listHeadingId}>
          <div className="project-controls">
            <div className="project-control-title">
              <h2 id={listHeadingId}>
                {view === "The Wendle" ? "On the floor" : "Your projects"}
                <span className="count">{shown.length}</span>
              </h2>
              <select
                aria-label="Select wendle"
                value={wendle}
                onChange={(event) => onFiltersChange({ wendle: event.target.value })}
              >
                <option value={ALL_PROJECTS}>{ALL_PROJECTS}</option>
                {wendles.map((group) => (
                  <option key={group} value={group}>
                    {withVisibleControls(group)}
                  </option>
                ))}
              </select>
            </div>
            <GroupMenu groupMenuOpen={props.groupMenuOpen} onGroupMenuChange={props.onGroupMenuChange} />
          </div>

          <div className="filter-bar">
            <div className="status-filters">
              {FILTERS.map(([filter, label]) => {
                const count = counts[filter];
                return (
                  <button
                    key={filter}
                    type="button"
                    className={statusFilter === filter ? "active" : undefined}
                    onClick={() => onFiltersChange({ status: filter })}
                  >
                    {filter === "running" && <span className="tiny-dot running" />}
                    {label}
                    <span className={filter === "failed" && count > 0 ? "count alert-count" : "count"}>
                      {count}
                    </span>
                  </button>
                );
              })}
            </div>
            <div className="view-controls">
              <button
                type="button"
                className={favoritesOnly ? "icon-btn active" : "icon-btn"}
                title="Favorites only"
                aria-label="Favorites only"
                aria-pressed={favoritesOnly}
                onClick={() => onFiltersChange({ favoritesOnly: !favoritesOnly })}
              >
                <Star size={14} fill={favoritesOnly ? "currentColor" : "none"} />
              </button>
              <span className="separator" />
              <button
                type="button"
                className={viewMode === "grid" ? "icon-btn active" : "icon-btn"}
                aria-label="Grid view"
                aria-pressed={viewMode === "grid"}
                onClick={() => props.onViewModeChange("grid")}
              >
                <LayoutGrid size={14} />
              </button>
              <button
                type="button"
                className={viewMode === "table" ? "icon-btn active" : "icon-btn"}
                aria-label="Table view"
                aria-pressed={viewMode === "table"}
                onClick={() => props.onViewModeChange("table")}
              >
                <List size={14} />
              </button>
            </div>
          </div>

          {view === "Projects" && (
            <div className="history-toolbar">
              <Search size={14} />
              <input
                type="search"
                aria-label="Search projects"
                placeholder="Search projects, paths, technologies…"
                value={search}
                onChange={(event) => onFiltersChange({ search: event.target.value })}
              />
            </div>
          )}

          {shown.length === 0 ? (
            projects.length > 0 ? (
              <EmptyState title="No projects match this view" icon={Blocks}>
                <button type="button" className="text-link" onClick={resetFilters}>
                  Reset filters
                </button>
              </EmptyState>
            ) : (
              <EmptyState title="Your floor is open" icon={Blocks}>
                <p>Bring your first project to the table.</p>
                <button type="button" className="button primary" onClick={addProject}>
                  <Plus size={14} />
                  Add a project
                </button>
              </EmptyState>
            )
          ) : viewMode === "grid" ? (
            <ProjectGrid projects={shown} runs={byProject} />
          ) : (
            <ProjectTable projects={shown} runs={byProject} />
          )}

          <div className="floor-footer">
            <span>
              <ShieldCheck size={13} /> Commands stay local. You're in control.
            </span>
            <button type="button" className="text-link" onClick={openPalette}>
              Open command center <KeyCap>{paletteKeycap(props.mode)}</KeyCap>
            </button>
          </div>
        </section>

        {withRail && (
          <aside className="operations-rail" aria-label="Activity and ports">
            <ActivityRail runs={runs} />
            <PortsRail runs={runs} />
            <div className="house-note">
              <BrandMark small />
              <p>
                Your stack. Your rules.
                <br />
                The house is in good hands.
              </p>
              <span>♠</span>
            </div>
          </aside>
        )}
      </div>
    </>
  );
}
