import { describe, expect, it } from "vitest";
import { drawnWindow, initialWindow, MARGIN_PX, nextWindow, type WindowGeometry, type WindowState } from "./line_window";

// A list of 1,000 lines of 100 px whose top is at 0, seen through 0..800.
const geometry = (change: Partial<WindowGeometry> = {}): WindowGeometry => ({
  count: 1000,
  columns: 1,
  pitch: 100,
  origin: 0,
  top: 0,
  bottom: 800,
  ...change,
});
const margin = Math.ceil(MARGIN_PX / 100);
const state = (first: number, last: number, change: Partial<WindowState> = {}): WindowState => ({
  first,
  last,
  columns: 1,
  pitch: 100,
  ...change,
});

describe("nextWindow", () => {
  it.each<[string, Partial<WindowGeometry>, [number, number]]>([
    ["at the top: the lines in sight and a margin below", {}, [0, 8 + margin]],
    ["scrolled into the middle: a margin on both sides", { origin: -50_000 }, [500 - margin, 508 + margin]],
    ["scrolled to the end: the last lines", { origin: -99_200 }, [992 - margin, 1000]],
    ["the list below the part in sight: its first lines, for the keyboard to reach", { origin: 5000 }, [0, margin]],
    ["the list above the part in sight: its last lines", { origin: -200_000 }, [1000 - margin, 1000]],
    ["three columns: lines of three", { count: 3000, columns: 3, origin: -50_000 }, [500 - margin, 508 + margin]],
    ["a short list: all of it", { count: 3 }, [0, 3]],
    ["an empty list: nothing", { count: 0 }, [0, 0]],
  ])("%s", (_, change, [first, last]) => {
    const next = nextWindow(state(0, 1), geometry(change));
    expect([next.first, next.last]).toEqual([first, last]);
  });

  it("keeps the drawn lines while what is in sight stays well inside them", () => {
    const drawn = nextWindow(state(0, 1), geometry({ origin: -50_000 }));
    expect(nextWindow(drawn, geometry({ origin: -50_100 }))).toBe(drawn);
    expect(nextWindow(drawn, geometry({ origin: -49_900 }))).toBe(drawn);
    // Near the edge of the drawn lines it moves on.
    const moved = nextWindow(drawn, geometry({ origin: -50_000 - (margin - 1) * 100 }));
    expect(moved).not.toBe(drawn);
    expect(moved.first).toBeGreaterThan(drawn.first);
  });

  it("draws again when the columns or the pitch change, and shrinks a window grown too large", () => {
    const drawn = nextWindow(state(0, 1), geometry());
    expect(nextWindow(drawn, geometry({ columns: 2, count: 2000 })).columns).toBe(2);
    expect(nextWindow(drawn, geometry({ pitch: 120 })).pitch).toBe(120);
    const huge = state(0, 400);
    expect(nextWindow(huge, geometry()).last).toBe(8 + margin);
  });
});

describe("drawnWindow", () => {
  it("draws whole lines and stands the others as space of their pitch", () => {
    expect(drawnWindow(state(10, 20, { columns: 3 }), 100)).toEqual({ start: 30, end: 60, before: 1000, after: 1400 });
    // The last line holds only one item.
    expect(drawnWindow(state(30, 34, { columns: 3 }), 100)).toEqual({ start: 90, end: 100, before: 3000, after: 0 });
  });

  it("draws the last lines when the list shrank under the drawn ones", () => {
    expect(drawnWindow(state(500, 520), 100)).toEqual({ start: 80, end: 100, before: 8000, after: 0 });
    expect(drawnWindow(state(500, 520), 0)).toEqual({ start: 0, end: 0, before: 0, after: 0 });
  });

  it("starts with the lines that fill a window", () => {
    const first = initialWindow(100, 800, 3);
    expect(drawnWindow(first, 1000)).toMatchObject({ start: 0, end: 9 * 3 });
    // Measured where the guesses hold, the first lines stay as drawn.
    expect(nextWindow(first, geometry({ count: 1000, columns: 3, origin: 300 }))).toBe(first);
  });
});
