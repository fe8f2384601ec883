import { Activity, ArrowUpRight, ChevronDown, CircleHelp, Plus, Search, Star } from "lucide-react";
import type { BridgeMode } from "../bridge/operations";
import { BrandMark } from "../components/BrandMark";
import { KeyCap } from "../components/KeyCap";
import { paletteKeycap } from "../page/keycaps";
import { MONOGRAM } from "./monogram";
import { SETTINGS_VIEW, WORKSPACE_VIEWS, type ViewEntry, type ViewName } from "../page/views";
import { withVisibleControls } from "../text/bidi_controls";
import { VisibleControls } from "../components/VisibleControls";
import { usePageActions } from "../page/page_actions";
import type { ProjectFilters } from "../workspace/project_filters";

export interface WendleLink {
  name: string;
  count: number;
}

export interface SidebarProps {
  mode: BridgeMode;
  view: ViewName;
  /** A project page replaces the view. */
  projectOpen: boolean;
  projectCount: number;
  runningCount: number;
  wendles: readonly WendleLink[];
  /** The wendle and favourites links are marked as the filters select them. */
  filters: Pick<ProjectFilters, "wendle" | "favoritesOnly">;
  favoriteCount: number;
  onSwitchWorkspace: () => void;
  onManageWendles: () => void;
  onWendle: (name: string) => void;
  onFavorites: () => void;
  onHelp: () => void;
}

export function Sidebar(props: SidebarProps) {
  const { mode, view, projectOpen, projectCount, runningCount, filters } = props;
  const { navigate: onNavigate, openPalette } = usePageActions();
  const desktop = mode === "desktop";

  const navItem = ({ name, icon: Icon }: ViewEntry, active: boolean, extra?: React.ReactNode) => (
    <button
      key={name}
      type="button"
      className={active ? "nav-item active" : "nav-item"}
      title={name}
      aria-current={active ? "page" : undefined}
      onClick={() => onNavigate(name)}
    >
      <Icon size={17} />
      <span>{name}</span>
      {extra}
    </button>
  );

  const extraFor = (name: ViewName) => {
    if (name === "The Wendle") return <span className="nav-live-dot" />;
    if (name === "Projects") return <span className="nav-count">{projectCount}</span>;
    if (name === "Runs" && runningCount > 0) return <span className="nav-count running-count">{runningCount}</span>;
    return undefined;
  };

  return (
    <aside className="sidebar" aria-label="Workspace navigation">
      <div className="brand">
        <BrandMark />
        <div>
          <strong>TORVANE</strong>
          <small>LOCAL COMMAND CENTER.</small>
        </div>
      </div>

      <button type="button" className="workspace-switch" onClick={props.onSwitchWorkspace}>
        <span className="workspace-avatar">{MONOGRAM}</span>
        <span>
          <strong>Local workspace</strong>
          <small>{desktop ? "On this machine" : "Demo workspace"}</small>
        </span>
        <ChevronDown size={14} />
      </button>

      <button type="button" className="sidebar-search" onClick={openPalette}>
        <Search size={14} />
        <span>Quick command</span>
        <KeyCap>{paletteKeycap(mode)}</KeyCap>
      </button>

      <nav>
        <div className="nav-section-label">WORKSPACE</div>
        {WORKSPACE_VIEWS.map((entry) =>
          navItem(entry, entry.name === view && !projectOpen, extraFor(entry.name)),
        )}
      </nav>

      <div className="nav-section-label wendles-label">
        <span>YOUR WENDLES</span>
        <button
          type="button"
          className="icon-btn"
          title="Create a wendle in project settings"
          aria-label="Manage wendles"
          onClick={props.onManageWendles}
        >
          <Plus size={13} />
        </button>
      </div>
      <div className="wendle-links">
        {props.wendles.map(({ name, count }) => (
          <button
            key={name}
            type="button"
            className={filters.wendle === name ? "selected" : undefined}
            title={withVisibleControls(name)}
            aria-pressed={filters.wendle === name}
            onClick={() => props.onWendle(name)}
          >
            <span className="wendle-dot" />
            <span dir="auto">
              <VisibleControls text={name} />
            </span>
            <span>{count}</span>
          </button>
        ))}
        <button
          type="button"
          className={filters.favoritesOnly ? "selected" : undefined}
          title="Favorites"
          aria-pressed={filters.favoritesOnly}
          onClick={props.onFavorites}
        >
          <Star size={13} />
          <span>Favorites</span>
          <span>{props.favoriteCount}</span>
        </button>
      </div>

      <div className="sidebar-bottom">
        <div className="system-status">
          <span className="tiny-dot running" />
          <div>
            <strong>{desktop ? "Local engine connected" : "Interactive demo"}</strong>
            <small>{desktop ? `${runningCount} active processes` : "No local commands executed"}</small>
          </div>
          <Activity size={14} />
        </div>
        {/* Settings stays highlighted while a project page is open over it. */}
        {navItem(SETTINGS_VIEW, view === "Settings")}
        <button type="button" title="Help & shortcuts" onClick={props.onHelp}>
          <CircleHelp size={17} />
          <span>Help &amp; shortcuts</span>
          <ArrowUpRight size={13} />
        </button>
        <div className="sidebar-version">
          <BrandMark small />
          <span>
            Torvane <span className="muted">v0.1.0</span>
          </span>
          <span className="local-tag">LOCAL</span>
        </div>
      </div>
    </aside>
  );
}
