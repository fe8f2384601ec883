// The drawn part of a long list, kept in step with the page's scrolling and
// sizes (see line_window.ts for the rules). The list puts `ref` on its
// container, draws the items [start, end) and leaves `before` and `after`
// pixels of space in place of the others.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { drawnWindow, initialWindow, nextWindow, type DrawnWindow, type WindowState } from "./line_window";

export interface LineWindowOptions {
  /** How many items the list holds. */
  count: number;
  /** The pitch of one line, in px, until one is measured. */
  estimate: number;
  /** The columns of a grid, until they are measured. */
  columnsEstimate?: number;
  /** Selects the drawn items inside the container, in their order. */
  items: string;
  /** The container is a grid whose columns the stylesheet sets. */
  grid?: boolean;
}

export interface LineWindow<E extends HTMLElement> extends DrawnWindow {
  /** The container's ref. */
  ref: (element: E | null) => void;
}

// A measured pitch this close to the one in use is the same pitch: keeping
// it keeps the space before the drawn lines from creeping.
const PITCH_TOLERANCE_PX = 0.5;

function gridColumns(element: HTMLElement): number {
  const tracks = getComputedStyle(element).gridTemplateColumns.split(" ").filter(Boolean);
  return Math.max(1, tracks.length);
}

// The ancestors that clip the list: the scroll area and anything else that
// does not let it overflow.
function clippingAncestors(element: HTMLElement): HTMLElement[] {
  const found: HTMLElement[] = [];
  for (let node = element.parentElement; node; node = node.parentElement) {
    if (getComputedStyle(node).overflowY !== "visible") found.push(node);
  }
  return found;
}

function measure(
  element: HTMLElement,
  clips: readonly HTMLElement[],
  state: WindowState,
  count: number,
  { items, grid }: Pick<LineWindowOptions, "items" | "grid">,
  remeasure: boolean,
): WindowState {
  const columns = remeasure && grid ? gridColumns(element) : state.columns;
  const drawn = element.querySelectorAll(items);
  let pitch = state.pitch;
  if (remeasure && drawn.length > 0) {
    const lines = Math.ceil(drawn.length / columns);
    const first = drawn[0]!.getBoundingClientRect();
    let measured: number;
    if (lines >= 2) {
      measured = (drawn[(lines - 1) * columns]!.getBoundingClientRect().top - first.top) / (lines - 1);
    } else {
      measured = first.height + (grid ? parseFloat(getComputedStyle(element).rowGap) || 0 : 0);
    }
    if (measured > 0 && Math.abs(measured - pitch) > PITCH_TOLERANCE_PX) pitch = measured;
  }
  // The space before the drawn lines is what the current state drew.
  const origin =
    drawn.length > 0
      ? drawn[0]!.getBoundingClientRect().top - drawnWindow(state, count).before
      : element.getBoundingClientRect().top;
  let top = 0;
  let bottom = window.innerHeight;
  for (const clip of clips) {
    const box = clip.getBoundingClientRect();
    top = Math.max(top, box.top);
    bottom = Math.min(bottom, box.bottom);
  }
  return nextWindow(state, { count, columns, pitch, origin, top, bottom });
}

export function useLineWindow<E extends HTMLElement>({
  count,
  estimate,
  columnsEstimate = 1,
  items,
  grid = false,
}: LineWindowOptions): LineWindow<E> {
  // Kept as state, so that a list that starts empty (and draws no
  // container) is followed once its container appears.
  const [element, setElement] = useState<E | null>(null);
  const [state, setState] = useState<WindowState>(() => initialWindow(estimate, window.innerHeight, columnsEstimate));
  const latest = useRef({ state, count });
  const clips = useRef<HTMLElement[]>([]);

  const update = useCallback(
    (remeasure: boolean, sync: boolean) => {
      if (!element) return;
      const { state: current, count: total } = latest.current;
      const next = measure(element, clips.current, current, total, { items, grid }, remeasure);
      if (next === current) return;
      latest.current = { state: next, count: total };
      // From a scroll or resize event the new lines are drawn before the
      // next frame is painted, so no empty space shows while scrolling.
      if (sync) flushSync(() => setState(next));
      else setState(next);
    },
    [element, items, grid],
  );

  useLayoutEffect(() => {
    latest.current = { state, count };
  });

  useLayoutEffect(() => {
    clips.current = element ? clippingAncestors(element) : [];
  }, [element]);

  // A new length (a filter typed, a run added) is placed before it is painted.
  useLayoutEffect(() => update(true, false), [count, update]);

  useEffect(() => {
    if (!element) return;
    // Only a scroll of an area that holds the list moves it in sight; the
    // drawer's output following its end, say, does not.
    const onScroll = (event: Event) => {
      const area = event.target;
      if (area instanceof Node && area !== document && !area.contains(element)) return;
      update(false, true);
    };
    const onResize = () => update(true, true);
    // Scroll events do not bubble; listening while they are captured on
    // the document hears the page's scroll area and any other.
    document.addEventListener("scroll", onScroll, { capture: true, passive: true });
    window.addEventListener("resize", onResize);
    let observer: ResizeObserver | undefined;
    if (typeof ResizeObserver !== "undefined") {
      observer = new ResizeObserver(onResize);
      observer.observe(element);
      for (const clip of clips.current) observer.observe(clip);
    }
    return () => {
      document.removeEventListener("scroll", onScroll, { capture: true });
      window.removeEventListener("resize", onResize);
      observer?.disconnect();
    };
  }, [element, update]);

  return { ref: setElement, ...drawnWindow(state, count) };
}
