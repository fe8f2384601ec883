// The project's running runs, with their process, time, ports, output and stop.
import { ExternalLink, Square, Terminal } from "lucide-react";
import { usePageActions } from "../page/page_actions";
import { Duration } from "../components/ClockText";
import { EmptyState } from "../components/EmptyState";
import { SectionHeading } from "../components/SectionHeading";
import type { Run } from "../records";
import { Isolated, VisibleControls } from "../components/VisibleControls";

export interface ProcessesTabProps {
  /** The project's running runs, newest first. */
  running: readonly Run[];
}

export function ProcessesTab({ running }: ProcessesTabProps) {
  const { showLogs, stop, url } = usePageActions();
  return (
    <section>
      <SectionHeading title="Active processes" count={running.length} />
      {running.length === 0 ? (
        <EmptyState title="All quiet here" icon={Terminal}>
          <p>Start a command to monitor its process.</p>
        </EmptyState>
      ) : (
        running.map((run) => (
          <div key={run.id} className="process-row">
            <span className="status-dot running" />
            <div>
              <strong>
                <Isolated text={run.name} />
              </strong>
              <code>
                <VisibleControls text={run.command} />
              </code>
            </div>
            <span className="mono">PID {run.pid ?? "demo"}</span>
            <span className="mono">
              <Duration run={run} />
            </span>
            {run.ports.map((port) => (
              <button key={port} type="button" className="text-link" onClick={() => url(`http://localhost:${port}`)}>
                :{port} <ExternalLink size={12} />
              </button>
            ))}
            <button type="button" className="button secondary small" onClick={() => showLogs(run)}>
              <Terminal size={13} /> Logs
            </button>
            <button type="button" className="button secondary small" onClick={() => stop(run)}>
              <Square size={13} /> Stop
            </button>
          </div>
        ))
      )}
    </section>
  );
}
