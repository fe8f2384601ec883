// The tile of one registered project in the project grids. It only displays
// and hands requests to the shell's page actions; the one thing it keeps is
// whether its menu is open.
import {
  ArrowUpRight,
  ExternalLink,
  Play,
  Rocket,
  RotateCw,
  Square,
  Star,
  Terminal,
  TriangleAlert,
} from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { usePageActions } from "../page/page_actions";
import type { Preset, Project, Run } from "../records";
import { isRunning, projectStatus, runningRunOf } from "../runs/running";
import { ActionIcon } from "../components/ActionIcon";
import { Age } from "../components/ClockText";
import { BranchChip } from "../components/BranchChip";
import { DropdownMenu } from "../components/DropdownMenu";
import { Isolated, VisibleControls } from "../components/VisibleControls";
import { withVisibleControls } from "../text/bidi_controls";
import { ProjectAvatar } from "../components/ProjectAvatar";
import { StatusBadge } from "../components/StatusBadge";
import { hasWebAddress } from "../records/repository";

export interface ProjectCardProps {
  project: Project;
  /** The loaded runs, newest first: all of them, or only this project's, the only ones it reads. */
  runs: readonly Run[];
}

/** What the card shows, picked from the runs in list order. */
export interface CardSelection {
  own: Run[];
  running?: Run;
  newest?: Run;
  newestDeploy?: Run;
  development?: Preset;
  deploy?: Preset;
  /** The first two pinned actions by sort order, shown as buttons. */
  pinned: Preset[];
  /** The actions left for the menu, in stored order. */
  others: Preset[];
}

export function cardSelection(project: Project, runs: readonly Run[]): CardSelection {
  const own = runs.filter((run) => run.projectId === project.id);
  const pinned = project.commands
    .filter((preset) => preset.pinned)
    .sort((a, b) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0))
    .slice(0, 2);
  return {
    own,
    running: own.find(isRunning),
    newest: own[0],
    newestDeploy: own.find((run) => run.category === "Deploy"),
    development: project.commands.find((preset) => preset.category === "Development"),
    deploy: project.commands.find((preset) => preset.category === "Deploy"),
    pinned,
    others: project.commands.filter((preset) => !pinned.includes(preset)),
  };
}

function actionTooltip(preset: Preset): string {
  return withVisibleControls(`${preset.description || preset.name} · ${preset.command}`);
}

/**
 * How many of the `count` pinned actions the action bar holds whole: the
 * bar is drawn with all of them, and while it overflows the last one shown
 * leaves it (for the menu). Measured again whenever the bar changes width.
 */
function useFittingCount(bar: RefObject<HTMLElement | null>, count: number): number {
  const [fit, setFit] = useState({ count, fitting: count });
  const fitting = fit.count === count ? fit.fitting : count;
  if (fit.count !== count) setFit({ count, fitting: count });
  useLayoutEffect(() => {
    const element = bar.current;
    if (element && fitting > 0 && element.scrollWidth > element.clientWidth + 0.5) {
      setFit({ count, fitting: fitting - 1 });
    }
  });
  useEffect(() => {
    const element = bar.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    let width = element.clientWidth;
    const observer = new ResizeObserver(() => {
      if (element.clientWidth === width) return;
      width = element.clientWidth;
      setFit({ count, fitting: count });
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [bar, count]);
  return fitting;
}

// A run that never started (refused by preflight) has no exit code: its
// failure's summary says what happened instead.
function FailureLine({ run }: { run: Run }) {
  if (run.exitCode !== null && run.exitCode !== undefined) {
    return (
      <span>
        <Isolated text={run.name} /> exited with code {run.exitCode}
      </span>
    );
  }
  const summary = run.details?.failure?.summary;
  if (summary) return <Isolated text={summary} />;
  return (
    <span>
      <Isolated text={run.name} /> failed
    </span>
  );
}

export function resourceText(run: Run): string {
  return `${Math.round(run.memory / 1_048_576)} MB · ${run.cpu.toFixed(1)}% CPU`;
}

export function ProjectCard({ project, runs }: ProjectCardProps) {
  const { openProject, openReview, stop, showLogs, save, open, url, addAction } = usePageActions();
  const [menuOpen, setMenuOpen] = useState(false);
  const selection = cardSelection(project, runs);
  const { own, running, newest, newestDeploy, development, deploy } = selection;
  const barRef = useRef<HTMLDivElement>(null);
  const fitting = useFittingCount(barRef, selection.pinned.length);
  const pinned = selection.pinned.slice(0, fitting);
  // A pinned action the bar cannot hold whole is listed in the menu, in the
  // project's stored order with the others.
  const others = project.commands.filter((preset) => !pinned.includes(preset));
  const status = projectStatus(project, runs);
  // Written out for the strings (accessible names, tooltips) that cannot show a marker.
  const name = withVisibleControls(project.name);

  const runAction = (preset: Preset) =>
    openReview({ project, preset, restart: runningRunOf(own, project.id, preset.id) });

  const start = () => {
    const current = running && project.commands.find((preset) => preset.id === running.presetId);
    const preset = current ?? development;
    if (preset) openReview({ project, preset, restart: running });
  };

  const toggleFavorite = () => {
    // The shell has already shown any failure in its notification.
    save({ ...project, favorite: !project.favorite }).catch(() => {});
  };

  const showDetail = () => openProject(project);

  const menuEntries: ReadonlyArray<readonly [string, () => void]> = [
    ["Details & commands", showDetail],
    ["Manage actions", showDetail],
    ["Add action", () => addAction(project)],
    ["Open in VS Code", () => open(project, "editor")],
    ["Open terminal here", () => open(project, "terminal")],
    // Only a web address can be opened; an origin over SSH or on disk has none.
    ...(hasWebAddress(project) ? [["Open repository", () => open(project, "repository")] as const] : []),
  ];

  const statusLabel =
    status === "failed" ? `${newest?.category || "Command"} failed` : undefined;
  const firstPort = running?.ports[0];

  return (
    <article className={`project-card ${status}`}>
      <div className="card-top">
        <ProjectAvatar project={project} />
        <button type="button" className="project-name" onClick={showDetail}>
          <h3 title={name} dir="auto">
            <VisibleControls text={project.name} />
          </h3>
          <span>
            <VisibleControls text={project.technologies.slice(0, 2).join(" · ") || "Local project"} />
          </span>
        </button>
        <button
          type="button"
          className={project.favorite ? "icon-btn favorite active" : "icon-btn favorite"}
          title="Toggle favorite"
          aria-label={`Favorite ${name}`}
          onClick={toggleFavorite}
        >
          <Star size={13} fill={project.favorite ? "currentColor" : "none"} />
        </button>
        <button
          type="button"
          className="icon-btn card-add-action"
          title={`Add an action to ${name}`}
          aria-label={`Add action to ${name}`}
          onClick={() => addAction(project)}
        >
          +
        </button>
        <DropdownMenu
          label={`More actions for ${name}`}
          closeLabel="Close actions"
          open={menuOpen}
          onOpenChange={setMenuOpen}
        >
          {(fromMenu) => (
            <>
              {menuEntries.map(([label, effect]) => (
                <button key={label} type="button" role="menuitem" onClick={fromMenu(effect)}>
                  {label}
                  <ArrowUpRight size={12} />
                </button>
              ))}
              {others.length > 0 && <div className="dropdown-divider" role="separator" />}
              {others.map((preset) => (
                <button
                  key={preset.id}
                  type="button"
                  role="menuitem"
                  className="dropdown-action"
                  title={actionTooltip(preset)}
                  onClick={fromMenu(() => runAction(preset))}
                >
                  <ActionIcon name={preset.icon ?? ""} />
                  <span dir="auto">
                    <VisibleControls text={preset.name} />
                  </span>
                </button>
              ))}
            </>
          )}
        </DropdownMenu>
      </div>

      <div className="card-path">
        <VisibleControls text={project.path} />
      </div>

      <div className="card-state">
        <StatusBadge status={status} label={statusLabel} />
        <BranchChip project={project} />
      </div>

      <div className="card-info">
        {running ? (
          <>
            <span className="port-label">
              <span className="tiny-dot running" />
              {firstPort !== undefined ? (
                <button
                  type="button"
                  onClick={() => url(`http://localhost:${firstPort}`)}
                >
                  localhost:{firstPort}
                  <ExternalLink size={10} />
                </button>
              ) : (
                "Process active"
              )}
            </span>
            <span className="resource-text">{resourceText(running)}</span>
          </>
        ) : status === "failed" && newest ? (
          <>
            <span className="failure-label">
              <TriangleAlert size={11} />
              <FailureLine run={newest} />
            </span>
            <button type="button" className="text-link" onClick={() => showLogs(newest)}>
              View logs <ArrowUpRight size={11} />
            </button>
          </>
        ) : (
          <>
            <span>No active processes</span>
            <span>
              {newest ? <Age at={newest.endedAt ?? newest.startedAt} /> : "Ready when you are"}
            </span>
          </>
        )}
      </div>

      <div ref={barRef} className="card-actions">
        <button
          type="button"
          className={running ? "subtle-btn" : "subtle-btn start"}
          disabled={!development}
          onClick={start}
        >
          {running ? <RotateCw size={12} /> : <Play size={12} />}
          {running ? "Restart" : "Run"}
        </button>
        <button
          type="button"
          className="subtle-btn"
          disabled={!deploy}
          onClick={() => deploy && openReview({ project, preset: deploy })}
        >
          <Rocket size={12} />
          Deploy
        </button>
        {pinned.map((preset) => (
          <button
            key={preset.id}
            type="button"
            className="subtle-btn card-pinned-action"
            title={actionTooltip(preset)}
            onClick={() => runAction(preset)}
          >
            <ActionIcon name={preset.icon ?? ""} size={12} />
            <Isolated text={preset.name} />
          </button>
        ))}
        <button
          type="button"
          className="subtle-btn"
          disabled={!newest}
          onClick={() => {
            const run = running ?? newest;
            if (run) showLogs(run);
          }}
        >
          <Terminal size={12} />
          Logs
        </button>
        <span className="card-action-spacer" />
        {running ? (
          <button
            type="button"
            className="stop-btn"
            title={`Stop ${name}`}
            aria-label={`Stop ${name}`}
            onClick={() => stop(running)}
          >
            <Square size={11} />
          </button>
        ) : (
          <span className="last-deploy">
            {newestDeploy?.status === "success" ? (
              <>
                Deployed <Age at={newestDeploy.endedAt ?? newestDeploy.startedAt} />
              </>
            ) : (
              "Local"
            )}
          </span>
        )}
      </div>
    </article>
  );
}
