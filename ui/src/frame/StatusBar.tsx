import { Clock3, GitBranch, Terminal } from "lucide-react";
import type { BridgeMode } from "../bridge/operations";
import { ClockText } from "../components/ClockText";
import { clockText } from "./clock";

export interface StatusBarProps {
  mode: BridgeMode;
  projectCount: number;
  runningCount: number;
  attention: number;
  onTerminal: () => void;
}

export function StatusBar({ mode, projectCount, runningCount, attention, onTerminal }: StatusBarProps) {
  const separator = <span className="statusbar-separator" />;
  return (
    <footer className="statusbar">
      <div>
        <span className="tiny-dot running" />
        <span>{mode === "desktop" ? "Engine online" : "Demo engine"}</span>
        {separator}
        <span>
          <GitBranch size={11} /> {projectCount} projects
        </span>
        {separator}
        <span>{runningCount} running</span>
        {attention > 0 && (
          <>
            {separator}
            <span className="orange-text">{attention} needs attention</span>
          </>
        )}
      </div>
      <div>
        <button type="button" onClick={onTerminal}>
          <Terminal size={11} /> Terminal
        </button>
        {separator}
        <span>All systems local</span>
        {separator}
        <span>
          <Clock3 size={11} /> <ClockText text={(now) => clockText(new Date(now))} />
        </span>
      </div>
    </footer>
  );
}
