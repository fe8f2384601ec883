import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { tickingClock } from "./page_clock";

const START = Date.UTC(2026, 0, 1, 9, 0, 0, 300);
const minutes = (now: number) => Math.floor(now / 60_000);

describe("the page clock", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(START);
  });
  afterEach(() => vi.useRealTimers());

  // What a clock woken at every tick would show, against what this one shows
  // when its listener is called, over five minutes of one-second ticks.
  it.each([
    ["the minutes of the time", (now: number) => minutes(now), 5, 6],
    ["an age that turns at second 17 of each minute", (now: number) => Math.floor((now - START - 17_000) / 60_000), 5, 6],
    ["the time itself", (now: number) => now, 300, 300],
    ["a text that never changes", () => "done", 0, 5],
  ])("wakes only where %s changes, and shows it at that tick", (_name, value, fewest, most) => {
    const clock = tickingClock();
    const seen: unknown[] = [];
    const stop = clock.start(1000);
    const undo = clock.follow!(() => seen.push(value(clock.now())), value);
    const shownAt: unknown[] = [];
    for (let tick = 1; tick <= 300; tick++) {
      vi.advanceTimersByTime(1000);
      shownAt.push(value(clock.now()));
    }
    // Every change reached the listener at the tick it happened.
    const changes = shownAt.filter((shown, i) => shown !== (i === 0 ? value(START) : shownAt[i - 1]));
    const calledWith = seen.filter((shown, i) => shown !== (i === 0 ? value(START) : seen[i - 1]));
    expect(calledWith).toEqual(changes);
    expect(seen.length).toBeGreaterThanOrEqual(fewest);
    expect(seen.length).toBeLessThanOrEqual(most);
    undo();
    stop();
  });

  it("calls a plain subscriber at every tick", () => {
    const clock = tickingClock();
    const listener = vi.fn();
    clock.start(1000);
    clock.subscribe(listener);
    vi.advanceTimersByTime(60_000);
    expect(listener).toHaveBeenCalledTimes(60);
  });

  it("reads its time in whole ticks from the start, and holds it once stopped", () => {
    const clock = tickingClock();
    const stop = clock.start(1000);
    vi.advanceTimersByTime(2500);
    expect(clock.now()).toBe(START + 2000);
    stop();
    vi.advanceTimersByTime(5000);
    expect(clock.now()).toBe(START + 2000);
  });

  it("looks again at a followed value once told it may read differently", async () => {
    const clock = tickingClock();
    clock.start(1000);
    let showsSeconds = false;
    const listener = vi.fn();
    clock.follow!(listener, (now) => (showsSeconds ? now : minutes(now)));
    vi.advanceTimersByTime(5000);
    const before = listener.mock.calls.length;
    showsSeconds = true;
    clock.review!();
    await Promise.resolve();
    vi.advanceTimersByTime(3000);
    expect(listener.mock.calls.length - before).toBe(3);
  });
});
