// The history tab's one filter: empty (every run), an action's identifier
// (from "View history"), or "search:" followed by the text typed.
import type { Run } from "../records";

const SEARCH = "search:";

export function searchFilter(text: string): string {
  return SEARCH + text;
}

/** What the search field shows: the search text, or nothing for an action filter. */
export function searchText(filter: string): string {
  return filter.startsWith(SEARCH) ? filter.slice(SEARCH.length) : "";
}

/**
 * `outputMatches`: the runs whose output the engine found the search text in
 * (the page lists runs without their output).
 */
export function passesHistoryFilter(run: Run, filter: string, outputMatches?: ReadonlySet<string>): boolean {
  if (filter === "") return true;
  if (filter.startsWith(SEARCH)) {
    const text = filter.slice(SEARCH.length).toLowerCase();
    if (outputMatches?.has(run.id)) return true;
    return `${run.name} ${run.command} ${run.output}`.toLowerCase().includes(text);
  }
  return run.presetId === filter;
}
