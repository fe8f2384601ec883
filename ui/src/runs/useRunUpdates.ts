// The start-up sequence as an effect of the component that owns the page
// state: it runs once when that component is first shown and is undone when
// it goes. The handlers may change on every render; the latest are used.
import { useEffect, useRef } from "react";
import { startRunUpdates, type RunSource, type RunUpdateHandlers } from "./startup";

export function useRunUpdates(source: RunSource, handlers: RunUpdateHandlers): void {
  const latest = useRef(handlers);
  // The set of runs already noticed lives with the component, not in its
  // state, so a double-run effect or updater cannot notice a run twice.
  const noticed = useRef(new Set<string>());
  const { bridge, mode } = source;

  useEffect(() => {
    latest.current = handlers;
  });

  useEffect(
    () => startRunUpdates({ bridge, mode }, () => latest.current, noticed.current),
    [bridge, mode],
  );
}
