import { FolderSearch, Plus, RefreshCw } from "lucide-react";
import { viewEntry, type ViewName } from "../page/views";

export interface PageHeadingProps {
  view: ViewName;
  refreshing: boolean;
  onRefresh: () => void;
  onScan: () => void;
  onAdd: () => void;
}

export function PageHeading({ view, refreshing, onRefresh, onScan, onAdd }: PageHeadingProps) {
  const home = view === "The Wendle";
  return (
    <div className="page-heading">
      <div>
        <div className="eyebrow">{home ? "YOUR LOCAL OPERATIONS CENTER" : "LOCAL COMMAND CENTER."}</div>
        <h1>
          {view}
          <span className="heading-period">.</span>
          {home && (
            <span className="heading-live">
              <span className="tiny-dot running" /> All eyes on your stack
            </span>
          )}
        </h1>
        <p>{viewEntry(view).subtitle}</p>
      </div>
      <div className="page-heading-actions">
        <button
          type="button"
          className={refreshing ? "button secondary refresh-button is-refreshing" : "button secondary refresh-button"}
          title="Refresh workspace"
          aria-label="Refresh workspace"
          // Not disabled: a disabled button loses the focus, and a keyboard
          // user their place; while refreshing it says so and does nothing.
          aria-disabled={refreshing}
          onClick={refreshing ? undefined : onRefresh}
        >
          <RefreshCw size={14} />
        </button>
        <button type="button" className="button secondary" onClick={onScan}>
          <FolderSearch size={14} /> Scan projects
        </button>
        <button type="button" className="button primary" onClick={onAdd}>
          <Plus size={14} /> Add project
        </button>
      </div>
    </div>
  );
}
