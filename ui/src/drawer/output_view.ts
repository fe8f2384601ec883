// What the drawer derives from the run list and the shown run's output.
import type { Run } from "../records";
import { formatDuration } from "../runs/derived";
import { spaced, STATUS_LABELS } from "../runs/status_text";
import { plainOutput, type CleanedOutput, type CleanedPiece } from "../text/clean_output";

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

/** What the drawer shows of an output: the count of matching lines and the last of them. */
export interface OutputView {
  count: number;
  shown: OutputLine[];
}

// Kept with each cleaned piece, which the next push reuses while it is
// whole: its lines, and the lines that match the latest search. A push
// then splits and searches only the pieces it changed.
const linesOfPiece = new WeakMap<CleanedPiece, string[]>();
const matchesOfPiece = new WeakMap<CleanedPiece, { needle: string; lines: number[] }>();

function pieceLines(piece: CleanedPiece): string[] {
  let lines = linesOfPiece.get(piece);
  if (!lines) {
    lines = piece.cleaned.split("\n");
    linesOfPiece.set(piece, lines);
  }
  return lines;
}

function pieceMatches(piece: CleanedPiece, lines: readonly string[], count: number, needle: string): number[] {
  const kept = matchesOfPiece.get(piece);
  if (kept && kept.needle === needle) return kept.lines;
  const found: number[] = [];
  for (let index = 0; index < count; index++) {
    if (plainOutput(lines[index]!).toLowerCase().includes(needle)) found.push(index);
  }
  matchesOfPiece.set(piece, { needle, lines: found });
  return found;
}

/**
 * The matching lines of a cleaned output (all of them when the search is
 * empty), numbered from `before` + 1 (the lines before the part the page
 * holds), and the last SHOWN_LINE_LIMIT of them. Only the lines shown are
 * made into rows.
 */
export function outputView(cleaned: CleanedOutput, search: string, before = 0): OutputView {
  const needle = search.toLowerCase();
  const { pieces } = cleaned;
  // No text is one empty line.
  if (pieces.length === 0) {
    return needle === "" ? { count: before + 1, shown: [{ number: before + 1, text: "" }] } : { count: 0, shown: [] };
  }
  // Every piece but the last ends in a line feed: its empty last line is
  // the start of the next piece's first line.
  const counted = (index: number, lines: readonly string[]) =>
    index < pieces.length - 1 ? lines.length - 1 : lines.length;
  if (needle === "") {
    let count = 0;
    for (let index = 0; index < pieces.length; index++) {
      count += pieceLineCount(pieces[index]!, index === pieces.length - 1);
    }
    const shown: OutputLine[] = [];
    let next = count; // the number of the line after the ones gathered
    for (let index = pieces.length - 1; index >= 0 && shown.length < SHOWN_LINE_LIMIT; index--) {
      const lines = pieceLines(pieces[index]!);
      const take = counted(index, lines);
      for (let line = take - 1; line >= 0 && shown.length < SHOWN_LINE_LIMIT; line--) {
        shown.push({ number: before + next, text: lines[line]! });
        next--;
      }
    }
    return { count: before + count, shown: shown.reverse() };
  }
  // A search covers the lines the page holds.
  let count = 0;
  const found: Array<{ start: number; lines: readonly string[]; matches: number[] }> = [];
  let start = 0;
  for (let index = 0; index < pieces.length; index++) {
    const piece = pieces[index]!;
    const lines = pieceLines(piece);
    const take = counted(index, lines);
    const matches = pieceMatches(piece, lines, take, needle);
    count += matches.length;
    if (matches.length > 0) found.push({ start, lines, matches });
    start += take;
  }
  const shown: OutputLine[] = [];
  for (let index = found.length - 1; index >= 0 && shown.length < SHOWN_LINE_LIMIT; index--) {
    const { start: first, lines, matches } = found[index]!;
    for (let at = matches.length - 1; at >= 0 && shown.length < SHOWN_LINE_LIMIT; at--) {
      shown.push({ number: before + first + matches[at]! + 1, text: lines[matches[at]!]! });
    }
  }
  return { count, shown: shown.reverse() };
}

const lineCountOfPiece = new WeakMap<CleanedPiece, number>();

// The lines a piece adds to the count, without splitting it.
function pieceLineCount(piece: CleanedPiece, last: boolean): number {
  let feeds = lineCountOfPiece.get(piece);
  if (feeds === undefined) {
    feeds = 0;
    const text = piece.cleaned;
    for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) feeds++;
    lineCountOfPiece.set(piece, feeds);
  }
  return last ? feeds + 1 : feeds;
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
