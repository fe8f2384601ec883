// The page's one-second clock as a store that time texts subscribe to. The
// shell owns it; only the texts that read it are drawn again, not the views
// around them, so a tick costs what those texts cost and not what the lists
// cost. Time advances in whole ticks from the start, and a text reads the
// latest tick's time; the clock wakes only at a tick where a text it serves
// reads differently (each text's value is looked at over the next minute's
// ticks), so a page at rest whose texts show minutes wakes about once a
// minute, not every second, and shows at every moment what a clock woken at
// every tick would show.
import { createContext, useContext, useEffect, useMemo, useRef, useSyncExternalStore } from "react";

export interface PageClock {
  /** The time of the latest tick, in epoch milliseconds. */
  now(): number;
  /** Calls `listener` after every tick; returns the undo. */
  subscribe(listener: () => void): () => void;
  /**
   * As subscribe, for a listener that reads `value` of the time: it is
   * called at least at every tick where that value changes.
   */
  follow?(listener: () => void, value: (now: number) => unknown): () => void;
  /** A followed value may read differently from now on (its text was drawn again). */
  review?(): void;
}

export interface TickingClock extends PageClock {
  /** Starts the ticks, `periodMs` apart, until the returned stop is called. */
  start(periodMs: number): () => void;
}

/** How many ticks ahead a followed value is looked at. */
const LOOK_AHEAD_TICKS = 60;

export function tickingClock(read: () => number = Date.now): TickingClock {
  const started = read();
  let period = 0; // not ticking: the time stays at `held`
  let held = started;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let reviewing = false;
  const listeners = new Set<() => void>();
  const followed = new Map<() => void, (now: number) => unknown>();

  const tickAt = (time: number) => (period > 0 ? started + Math.floor((time - started) / period) * period : held);
  const now = () => tickAt(read());

  // The first tick ahead where a listener must be called: every tick for a
  // plain listener, else the first where a followed value changes.
  const nextTick = (from: number): number => {
    if (listeners.size > followed.size) return from + period;
    let ahead = LOOK_AHEAD_TICKS;
    for (const value of followed.values()) {
      const shown = value(from);
      for (let k = 1; k < ahead; k++) {
        if (value(from + k * period) !== shown) {
          ahead = k;
          break;
        }
      }
      if (ahead === 1) break;
    }
    return from + ahead * period;
  };

  const schedule = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    if (period <= 0 || listeners.size === 0) return;
    const at = nextTick(now());
    timer = setTimeout(wake, Math.max(0, at - read()));
  };

  function wake() {
    timer = undefined;
    for (const listener of [...listeners]) listener();
    schedule();
  }

  const add = (listener: () => void, value?: (now: number) => unknown) => {
    listeners.add(listener);
    if (value) followed.set(listener, value);
    schedule();
    return () => {
      listeners.delete(listener);
      followed.delete(listener);
    };
  };

  return {
    now,
    subscribe: (listener) => add(listener),
    follow: (listener, value) => add(listener, value),
    review() {
      if (reviewing) return;
      reviewing = true;
      queueMicrotask(() => {
        reviewing = false;
        schedule();
      });
    },
    start(periodMs) {
      period = periodMs;
      schedule();
      return () => {
        held = now();
        period = 0;
        schedule();
      };
    },
  };
}

/** A clock that stays at one time: for pages drawn at a given moment. */
export function fixedClock(at: number): PageClock {
  return { now: () => at, subscribe: () => () => {} };
}

// Outside a shell (a component drawn on its own) the texts read the time of
// their drawing; it is read once per task, so the reads of one drawing agree.
let drawingTime: number | undefined;
const unsubscribed: PageClock = {
  now() {
    if (drawingTime === undefined) {
      drawingTime = Date.now();
      queueMicrotask(() => (drawingTime = undefined));
    }
    return drawingTime;
  },
  subscribe: () => () => {},
};

export const PageClockContext = createContext<PageClock>(unsubscribed);

/**
 * A value computed from the clock, drawn again only when it changes: a text
 * that shows minutes is drawn once a minute, whatever the tick.
 * `select` must answer a plain value (text, number, boolean).
 */
export function useClockValue<T extends string | number | boolean>(select: (now: number) => T): T {
  const clock = useContext(PageClockContext);
  const latest = useRef(select);
  latest.current = select;
  // One per clock: a new subscribe function would make React subscribe
  // again at every drawing.
  const subscribe = useMemo(
    () => (listener: () => void) =>
      clock.follow ? clock.follow(listener, (now) => latest.current(now)) : clock.subscribe(listener),
    [clock],
  );
  // Drawn again: what it reads may have changed with its props.
  useEffect(() => clock.review?.());
  return useSyncExternalStore(subscribe, () => select(clock.now()));
}
