// "Settings": the two stored preferences, what the engine is and where it
// keeps its data, the run pipeline's guarantees, the companion tool's status
// and, in the browser demo, the demo reset. Everything shown is the page
// owner's state; the view probes nothing itself.
import { Network, RefreshCw, ShieldCheck } from "lucide-react";
import type { ReactNode } from "react";
import { BrandMark } from "../components/BrandMark";
import { SectionHeading } from "../components/SectionHeading";
import type { BridgeMode } from "../bridge/operations";
import type { HarborwickStatus } from "../records";
import type { ViewMode } from "../page/preferences";

export interface SettingsViewProps {
  mode: BridgeMode;
  viewMode: ViewMode;
  /** Whether the git state is refreshed every 30 seconds. */
  autoRefresh: boolean;
  harborwick: HarborwickStatus;
  /** Sets the view mode and stores it. */
  onViewModeChange: (viewMode: ViewMode) => void;
  /** Inverts the automatic refresh, stores it and starts or stops its timer. */
  onAutoRefreshToggle: () => void;
  /** Browser demo only: restores the sample workspace. */
  onResetDemo: () => void;
}

export function harborwickTag(status: HarborwickStatus): string {
  if (status.ready) return "Active";
  return status.installed ? "Installed" : "Not found";
}

const SAFETY_LINES = [
  " Exact command and directory reviewed before launch",
  " Extra confirmation for production deployments",
  " Environment bindings reference names, never saved values",
  " Known environment secrets redacted from captured output",
];

function SettingRow({ title, text, children }: { title: string; text: string; children: ReactNode }) {
  return (
    <div className="setting-row">
      <div>
        <strong>{title}</strong>
        <p>{text}</p>
      </div>
      {children}
    </div>
  );
}

export function SettingsView({
  mode,
  viewMode,
  autoRefresh,
  harborwick,
  onViewModeChange,
  onAutoRefreshToggle,
  onResetDemo,
}: SettingsViewProps) {
  const desktop = mode === "desktop";
  return (
    <div className="settings-grid">
      <section className="panel">
        <SectionHeading title="Workspace preferences" />
        <SettingRow title="Automatic Git refresh" text="Refresh branch and working tree metadata every 30 seconds.">
          <button
            type="button"
            role="switch"
            aria-checked={autoRefresh}
            aria-label="Automatic Git refresh"
            className={autoRefresh ? "toggle on" : "toggle"}
            onClick={onAutoRefreshToggle}
          >
            <span />
          </button>
        </SettingRow>
        <SettingRow title="Default project view" text="Choose how you keep an eye on your projects.">
          <select
            aria-label="Default project view"
            value={viewMode}
            onChange={(event) => onViewModeChange(event.target.value === "table" ? "table" : "grid")}
          >
            <option value="grid">Card grid</option>
            <option value="table">Operations table</option>
          </select>
        </SettingRow>
        <SettingRow title="Appearance" text="A little less light. A little more focus.">
          <span className="tag">Dark</span>
        </SettingRow>
      </section>

      <section className="panel">
        <SectionHeading title="Local engine" />
        <div className="engine-info">
          <BrandMark />
          <div>
            <h3>
              Torvane <span className="tag">0.1.0</span>
            </h3>
            <span>
              {desktop
                ? ["Desktop shell", "Native C++ process engine", "SQLite"].join(" · ")
                : "Browser demo · localStorage"}
            </span>
          </div>
          <span className="tiny-dot running" />
        </div>
        <p className="muted settings-copy">
          {desktop
            ? "Projects and command history are stored in your OS application-data directory. Active processes stop when you quit the app."
            : "This preview simulates commands. Start the desktop application with ./dev run: it registers your local projects and runs them on the native process engine."}
        </p>
        {!desktop && (
          <button type="button" className="button secondary" onClick={onResetDemo}>
            <RefreshCw size={13} /> Reset demo workspace
          </button>
        )}
      </section>

      <section className="panel">
        <SectionHeading title="Command safety" />
        <div className="safety-list">
          {SAFETY_LINES.map((line) => (
            <div key={line}>
              <ShieldCheck size={13} />
              {line}
            </div>
          ))}
        </div>
        <p className="muted">
          Avoid putting secrets directly in command text. Commands can print data Torvane cannot identify as sensitive.
        </p>
      </section>

      <section className="panel">
        <SectionHeading title="Harborwick" />
        <div className="integration-info">
          <Network size={16} />
          <div>
            <h3>Berthwatch</h3>
            <span>{harborwick.detail}</span>
          </div>
          <span className={harborwick.ready ? "tag integration-active" : "tag"}>{harborwickTag(harborwick)}</span>
        </div>
        {harborwick.binaryPath && <code className="integration-path">{harborwick.binaryPath}</code>}
        <p className="muted">
          Torvane checks the private, same-user Berthwatch socket before every launch. When active, only supported
          dev/start commands are handed to Harborwick; all other commands keep their normal behavior.
        </p>
      </section>
    </div>
  );
}
