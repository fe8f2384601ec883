// Which lines of a long list are drawn: those in sight in the page's scroll
// area and a margin around them, with the undrawn lines above and below
// standing as empty space of their height. The list keeps its own layout
// (a grid's columns as the stylesheet sets them by width, a table's
// columns, a column of rows); this module only reads it back: the number
// of columns, the pitch of one line (its height and the gap after it) and
// where the list sits in sight.
//
// The lines of one list are taken to be alike in height; the pitch is
// measured again when the list or the window changes size, never while
// scrolling, so that space standing for many lines does not shift the
// lines in sight.

/** Drawn lines [first, last) and the layout they were laid out with. */
export interface WindowState {
  first: number;
  last: number;
  columns: number;
  /** Height of one line and the gap after it, in px. */
  pitch: number;
}

/** Where the list is, in the page's coordinates (px from the top of the window). */
export interface WindowGeometry {
  count: number;
  columns: number;
  pitch: number;
  /** Where the top of the list's first line is (or would be when drawn). */
  origin: number;
  /** The part of the page in sight: the window narrowed by the list's scrolling ancestors. */
  top: number;
  bottom: number;
}

/** How far beyond the edges of the part in sight lines are drawn. */
export const MARGIN_PX = 360;

/**
 * Before anything is measured: the first lines that fill a window, laid out
 * in `columns`. When the guesses hold, the first measurement keeps what was
 * drawn, and the list is not drawn twice as it appears.
 */
export function initialWindow(pitch: number, height: number, columns = 1): WindowState {
  // The list starts below the top of the window, so a window's height of
  // lines reaches past what is in sight.
  return { first: 0, last: Math.ceil(height / pitch) + 1, columns, pitch };
}

/**
 * The lines to draw for `geometry`, or `current` itself when it still holds
 * what is in sight with some margin: scrolling then redraws the list only
 * every few lines, not at every step.
 */
export function nextWindow(current: WindowState, geometry: WindowGeometry): WindowState {
  const { count, columns, pitch } = geometry;
  const lines = Math.ceil(count / columns);
  const clamp = (line: number) => Math.min(lines, Math.max(0, line));
  const seenFirst = clamp(Math.floor((geometry.top - geometry.origin) / pitch));
  const seenLast = Math.max(seenFirst, clamp(Math.ceil((geometry.bottom - geometry.origin) / pitch)));
  const margin = Math.max(1, Math.ceil(MARGIN_PX / pitch));
  const keep = Math.max(1, Math.floor(margin / 2));
  const wanted = { first: clamp(seenFirst - margin), last: clamp(seenLast + margin) };
  const sameLayout = current.columns === columns && current.pitch === pitch;
  const holds =
    current.first <= clamp(seenFirst - keep) &&
    current.last >= clamp(seenLast + keep) &&
    current.last <= lines &&
    current.last - current.first <= wanted.last - wanted.first + 2 * margin;
  if (sameLayout && holds) return current;
  return { ...wanted, columns, pitch };
}

/** What a list draws for `state`: the items [start, end) and the space before and after them. */
export interface DrawnWindow {
  start: number;
  end: number;
  before: number;
  after: number;
}

export function drawnWindow(state: WindowState, count: number): DrawnWindow {
  const lines = Math.ceil(count / state.columns);
  let { first, last } = state;
  // The list shrank under the drawn lines: draw its last lines until the
  // next measurement places the window.
  if (first >= lines) {
    first = Math.max(0, lines - Math.max(1, last - first));
    last = lines;
  }
  last = Math.min(Math.max(last, first), lines);
  return {
    start: first * state.columns,
    end: Math.min(count, last * state.columns),
    before: first * state.pitch,
    after: (lines - last) * state.pitch,
  };
}
