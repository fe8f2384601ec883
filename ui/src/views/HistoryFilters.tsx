// The filter bar shared by the run history views; it also carries the
// store's retention.
import { Search } from "lucide-react";
import { useMemo } from "react";
import type { Project, Run } from "../records";
import {
  actionTypes,
  retentionOptions,
  SORT_OPTIONS,
  STATUS_OPTIONS,
  type HistoryFilters as Filters,
  type HistorySort,
} from "./history";
import { ProjectFilter } from "./ProjectFilter";

/** What the bar shows and changes: the page owner's state and its setters. */
export interface HistoryFilterState {
  search: string;
  statusFilter: string;
  historyFilters: Filters;
  /** The retention in force. */
  retention: number;
  onSearchChange: (text: string) => void;
  onStatusFilterChange: (filter: string) => void;
  /** Changes the named filters and keeps the others. */
  onHistoryFiltersChange: (change: Partial<Filters>) => void;
  /** Asks for this retention: one that deletes completed runs is confirmed first. */
  onRetentionChange: (count: number) => void;
}

export interface HistoryFiltersProps extends HistoryFilterState {
  projects: readonly Project[];
  /** The whole run list: the action types come from it. */
  runs: readonly Run[];
  /** How many runs pass the filters. */
  resultCount: number;
}

export function HistoryFilters({
  projects,
  runs,
  resultCount,
  search,
  statusFilter,
  historyFilters,
  retention,
  onSearchChange,
  onStatusFilterChange,
  onHistoryFiltersChange,
  onRetentionChange,
}: HistoryFiltersProps) {
  const set = (change: Partial<Filters>) => onHistoryFiltersChange({ ...historyFilters, ...change });
  const typeOptions = useMemo(
    () =>
      actionTypes(runs).map((category) => (
        <option key={category} value={category}>
          {category}
        </option>
      )),
    [runs],
  );
  return (
    <>
      <div className="history-toolbar">
        <Search size={14} />
        <input
          type="search"
          aria-label="Search history"
          placeholder="Search projects, commands, environments, or output…"
          value={search}
          onChange={(event) => onSearchChange(event.target.value)}
        />
        <select
          aria-label="Filter run status"
          value={statusFilter}
          onChange={(event) => onStatusFilterChange(event.target.value)}
        >
          <option value="all">All statuses</option>
          {STATUS_OPTIONS.map((status) => (
            <option key={status} value={status}>
              {status}
            </option>
          ))}
        </select>
        <span className="tag">{resultCount} results</span>
      </div>

      <div className="history-extra-filters">
        <ProjectFilter
          projects={projects}
          value={historyFilters.project}
          onChange={(project) => set({ project })}
        />
        <select
          aria-label="Filter action type"
          value={historyFilters.actionType}
          onChange={(event) => set({ actionType: event.target.value })}
        >
          <option value="all">All action types</option>
          {typeOptions}
        </select>
        <select
          aria-label="Filter trigger source"
          value={historyFilters.trigger}
          onChange={(event) => set({ trigger: event.target.value })}
        >
          <option value="all">All triggers</option>
          <option value="manual">Manual</option>
        </select>
        <input
          type="date"
          aria-label="History start date"
          data-empty={historyFilters.startDate === "" || undefined}
          value={historyFilters.startDate}
          onChange={(event) => set({ startDate: event.target.value })}
        />
        <input
          type="date"
          aria-label="History end date"
          data-empty={historyFilters.endDate === "" || undefined}
          value={historyFilters.endDate}
          onChange={(event) => set({ endDate: event.target.value })}
        />
        <select
          aria-label="Sort history"
          value={historyFilters.sort}
          onChange={(event) => set({ sort: event.target.value as HistorySort })}
        >
          {SORT_OPTIONS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <select
          aria-label="Execution retention"
          value={retention}
          onChange={(event) => onRetentionChange(Number(event.target.value))}
        >
          {retentionOptions(retention).map((count) => (
            <option key={count} value={count}>
              Keep {count} completed runs
            </option>
          ))}
        </select>
        <span className="muted">Most recent 500 records · retention {retention}</span>
      </div>
    </>
  );
}
