// The four stat cards over the project list of the home view and the dashboard.
import { Activity, Blocks, Check, Cpu, Rocket, Zap } from "lucide-react";
import { useMemo } from "react";
import type { BridgeMode } from "../bridge/operations";
import { ClockText } from "../components/ClockText";
import type { Project, Run } from "../records";
import { memoryText, miniBarHeights, miniBlocks, recentDeploys, statValues, twoDigits, wendleNote } from "./projects";

export interface StatCardsProps {
  projects: readonly Project[];
  runs: readonly Run[];
  mode: BridgeMode;
}

export function StatCards({ projects, runs, mode }: StatCardsProps) {
  const stats = useMemo(() => statValues(projects, runs), [projects, runs]);
  const blocks = miniBlocks(stats.projects);
  const memory = memoryText(stats.memory);
  return (
    <div className="stats-grid">
      <div className="stat-card">
        <div className="stat-label">
          <Blocks size={13} /> Total projects
        </div>
        <div className="stat-value">
          {twoDigits(stats.projects)}
          <span className="stat-note">{wendleNote(stats.wendles)}</span>
        </div>
        <div className="stat-bottom">
          <span className="stat-mini-blocks">
            {Array.from({ length: blocks.drawn }, (_, index) => (
              <span key={index} className={index < blocks.filled ? "filled" : undefined} />
            ))}
          </span>
          <span>Ready to work</span>
        </div>
      </div>

      <div className="stat-card">
        <div className="stat-label">
          <Zap size={13} /> Running now <span className="tiny-dot running" />
        </div>
        <div className="stat-value lime">
          {twoDigits(stats.running)}
          <span className="stat-note">active processes</span>
        </div>
        <div className="stat-bottom">
          <span className="lime">
            <Activity size={12} /> {stats.ports} ports listening
          </span>
          <span className="mini-bars">
            {miniBarHeights(stats.running > 0).map((height, index) => (
              <span key={index} style={{ height: `${height}px` }} />
            ))}
          </span>
        </div>
      </div>

      <div className="stat-card">
        <div className="stat-label">
          <Rocket size={13} /> Deployments <span className="stat-period">24h</span>
        </div>
        <div className="stat-value">
          <ClockText text={(now) => twoDigits(recentDeploys(stats.deployStarts, now))} />
          <span className="stat-note">deployments launched</span>
        </div>
        <div className="stat-bottom">
          <span>
            <Check size={12} className="lime" /> {stats.deploySuccess} successful
          </span>
          <span className="muted">{stats.deployFailed} failed</span>
        </div>
      </div>

      <div className="stat-card">
        <div className="stat-label">
          <Cpu size={13} /> Resource usage
        </div>
        <div className="stat-value">
          {memory.value}
          <span className="stat-unit">{memory.unit}</span>
          <span className="stat-note">memory</span>
        </div>
        <div className="stat-bottom">
          <span>
            <span className="tiny-dot running" /> {stats.cpu.toFixed(1)}% CPU
          </span>
          <span>{mode === "desktop" ? "Tracked processes" : "Illustrative metrics"}</span>
        </div>
      </div>
    </div>
  );
}
