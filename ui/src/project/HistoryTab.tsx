// Every run of the project, under the one filter: an action, or a text search.
import { Search } from "lucide-react";
import { useMemo } from "react";
import { SectionHeading } from "../components/SectionHeading";
import type { Run } from "../records";
import { HistoryTable } from "../views/HistoryTable";
import { passesHistoryFilter, searchFilter, searchText } from "./history";

export interface HistoryTabProps {
  /** The project's runs, newest first. */
  projectRuns: readonly Run[];
  filter: string;
  onFilterChange: (filter: string) => void;
  /** Runs whose output holds the search text, as the engine answered. */
  outputMatches?: ReadonlySet<string>;
}

export function HistoryTab({ projectRuns, filter, onFilterChange, outputMatches }: HistoryTabProps) {
  const shown = useMemo(
    () => projectRuns.filter((run) => passesHistoryFilter(run, filter, outputMatches)),
    [projectRuns, filter, outputMatches],
  );
  return (
    <section>
      <SectionHeading title="Action history" />
      <div className="history-toolbar">
        <Search size={14} />
        <input
          aria-label="Search project action history"
          placeholder="Search action, command, output…"
          value={searchText(filter)}
          onChange={(event) => onFilterChange(searchFilter(event.target.value))}
        />
      </div>
      <HistoryTable runs={shown} />
    </section>
  );
}
