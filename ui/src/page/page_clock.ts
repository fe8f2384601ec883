// The page's one-second clock as a store that time texts subscribe to. The
// shell owns it and renews it every second; only the texts that read it are
// drawn again, not the views around them, so a tick costs what those texts
// cost and not what the lists cost.
import { createContext, useContext, useSyncExternalStore } from "react";

export interface PageClock {
  /** The time of the latest tick, in epoch milliseconds. */
  now(): number;
  /** Calls `listener` after every tick; returns the undo. */
  subscribe(listener: () => void): () => void;
}

export interface TickingClock extends PageClock {
  /** Renews the time every `periodMs` until the returned stop is called. */
  start(periodMs: number): () => void;
}

export function tickingClock(read: () => number = Date.now): TickingClock {
  let time = read();
  const listeners = new Set<() => void>();
  return {
    now: () => time,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    start(periodMs) {
      const timer = setInterval(() => {
        time = read();
        for (const listener of [...listeners]) listener();
      }, periodMs);
      return () => clearInterval(timer);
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
  return useSyncExternalStore(clock.subscribe, () => select(clock.now()));
}
