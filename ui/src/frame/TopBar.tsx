import { Bell, ChevronRight, Command } from "lucide-react";
import type { BridgeMode } from "../bridge/operations";
import { MONOGRAM } from "./monogram";
import { VisibleControls } from "../components/VisibleControls";

export interface TopBarProps {
  mode: BridgeMode;
  /** The open project's name, else the view's. */
  title: string;
  live: boolean;
  attention: number;
  onPalette: () => void;
  onActivity: () => void;
}

export function TopBar({ mode, title, live, attention, onPalette, onActivity }: TopBarProps) {
  return (
    <header className="topbar">
      <div className="breadcrumbs">
        <span>Workspace</span>
        <ChevronRight size={13} />
        {/* Its direction follows the name, so a long one is cut at its own end. */}
        <span className="breadcrumb-active" dir="auto">
          <VisibleControls text={title} />
        </span>
        {live && (
          <span className="live-label">
            <span className="tiny-dot running" /> LIVE
          </span>
        )}
      </div>
      <div className="topbar-right">
        <span className="machine">
          <span className="tiny-dot running" />
          {mode === "desktop" ? "Local machine" : "Demo mode"}
        </span>
        <span className="topbar-divider" />
        <button type="button" className="icon-btn" title="Command center" aria-label="Open command center" onClick={onPalette}>
          <Command size={15} />
        </button>
        <button type="button" className="notification-btn icon-btn" title="Activity" aria-label="View activity" onClick={onActivity}>
          <Bell size={15} />
          {attention > 0 && <span className="notification-dot" />}
        </button>
        <span className="user-avatar">{MONOGRAM}</span>
      </div>
    </header>
  );
}
