// The listening ports panel of the home view's rail. A workspace with many
// servers up has many ports: only the rows in sight are drawn.
import { ArrowUpRight, Network, Search } from "lucide-react";
import { useMemo } from "react";
import { SectionHeading } from "../components/SectionHeading";
import { useLineWindow } from "../components/useLineWindow";
import { usePageActions } from "../page/page_actions";
import type { Run } from "../records";
import { portEntries } from "./projects";
import { VisibleControls } from "../components/VisibleControls";

export interface PortsRailProps {
  runs: readonly Run[];
}

// One row, until one is measured.
const ROW_PX = 34;

export function PortsRail({ runs }: PortsRailProps) {
  const { url: openUrl, inspectPort } = usePageActions();
  const entries = useMemo(() => portEntries(runs), [runs]);
  const { ref, start, end, before, after } = useLineWindow<HTMLDivElement>({
    count: entries.length,
    estimate: ROW_PX,
    items: ":scope > .port-row",
  });
  return (
    <section className="ports-panel panel">
      <SectionHeading title="Listening ports" count={entries.length}>
        <Network size={14} className="muted" />
      </SectionHeading>
      {entries.length === 0 ? (
        <p className="muted">No listening ports detected.</p>
      ) : (
        <div ref={ref} style={before > 0 || after > 0 ? { paddingTop: before, paddingBottom: after } : undefined}>
          {entries.slice(start, end).map(({ port, run }) => {
          const url = `http://localhost:${port}`;
          return (
            <div key={`${run.id}:${port}`} className="port-row">
              <span className="tiny-dot running" />
              <button type="button" className="port-number" onClick={() => openUrl(url)}>
                :{port}
              </button>
              <span dir="auto">
                <VisibleControls text={run.projectName} />
              </span>
              <button
                type="button"
                className="icon-btn"
                title="Inspect port owner"
                aria-label={`Inspect port ${port}`}
                onClick={() => inspectPort(port)}
              >
                <Search size={13} />
              </button>
              <button type="button" className="icon-btn" aria-label={`Open port ${port}`} onClick={() => openUrl(url)}>
                <ArrowUpRight size={13} />
              </button>
            </div>
          );
          })}
        </div>
      )}
      <div className="ports-foot">
        <span className="tiny-dot running" />
        {entries.length > 0 ? "Tracked across active process groups" : "Ports appear when your servers start"}
      </div>
    </section>
  );
}
