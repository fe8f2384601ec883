// What the drawer derives from the run list and the shown run's output.
import type { Run } from "../records";
import { formatDuration } from "../runs/derived";
import { spaced, STATUS_LABELS } from "../runs/status_text";
import { plainOutput } from "../text/clean_output";

/** Rows drawn at most; the count still covers every matching line. */
export const SHOWN_LINE_LIMIT = 2000;
const TAB_LIMIT = 5;

/** The run with the selected id, or the first of the list. */
export function shownRun(runs: readonly Run[], selectedId: string): Run | undefined {
  return runs.find((run) => run.id === selectedId) ?? runs[0];
}

/** The shown run, then the other running runs in list order. */
export function tabRuns(runs: readonly Run[], shown: Run): Run[] {
  const others = runs.filter((run) => run.status === "running" && run.id !== shown.id);
  return [shown, ...others].slice(0, TAB_LIMIT);
}

export function tabProject(run: Run): string {
  return run.projectName.toLowerCase().replaceAll(" ", "-");
}

export function statusText(status: string): string {
  return status === "success" ? STATUS_LABELS.success : spaced(status);
}

export function timeText(run: Run, now?: number): string {
  const exit = run.exitCode === null || run.exitCode === undefined ? "" : ` · exit ${run.exitCode}`;
  return `${formatDuration(run, now)} · ${statusText(run.status)}${exit}`;
}

export interface OutputLine {
  /** From 1, counted over every cleaned line, so searching leaves gaps. */
  number: number;
  /** The cleaned line, colour sequences still in it. */
  text: string;
}

/** The lines whose plain text contains the search text, ignoring case. */
export function matchingLines(lines: readonly string[], search: string): OutputLine[] {
  const needle = search.toLowerCase();
  const kept: OutputLine[] = [];
  lines.forEach((text, index) => {
    if (needle === "" || plainOutput(text).toLowerCase().includes(needle)) kept.push({ number: index + 1, text });
  });
  return kept;
}

/**
 * A key for each shown row from its text (and which repeat of that text it
 * is), not its number: when the tail moves on, a row keeps its key and is
 * moved rather than drawn again with another line's text.
 */
export function rowKeys(shown: readonly OutputLine[]): string[] {
  const seen = new Map<string, number>();
  return shown.map(({ text }) => {
    const repeat = seen.get(text) ?? 0;
    seen.set(text, repeat + 1);
    return repeat === 0 ? text : `${repeat}\u0000${text}`;
  });
}

export function countText(count: number): string {
  return count > SHOWN_LINE_LIMIT ? `${count} lines · showing last 2,000` : `${count} lines`;
}

/** The shown lines as copied: plain text, one per line. */
export function copiedText(shown: readonly OutputLine[]): string {
  return shown.map((line) => plainOutput(line.text)).join("\n");
}

/** The evidence as a search: its first 120 plain characters. */
export function evidenceSearch(evidence: string): string {
  return plainOutput(evidence).slice(0, 120);
}

export function localDateTime(at: number): string {
  return new Date(at).toLocaleString();
}

export function localTime(at: number): string {
  return new Date(at).toLocaleTimeString();
}
