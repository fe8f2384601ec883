// A search covers a run's whole retained output. While a printer outpaces
// the page, the run list holds only the newest part of it (pushes skip to
// the newest lines), so while a search is typed over such a run the run is
// loaded whole, again each second while it lasts, and the search reads the
// loaded copy: its matches are at most a second and a load behind the run.
import { useEffect, useState } from "react";
import type { BridgeOperations } from "../bridge/operations";
import type { Run } from "../records";
import { holdsOutput, holdsWholeOutput } from "../runs/output";

export const SEARCH_RELOAD_MS = 1000;

/** The run loaded whole for the search, or null where the list's copy serves. */
export function useSearchedOutput(
  bridge: Pick<BridgeOperations, "load">,
  run: Run | undefined,
  searching: boolean,
): Run | null {
  const [loaded, setLoaded] = useState<Run | null>(null);
  const id = run?.id;
  const partial = run !== undefined && holdsOutput(run) && !holdsWholeOutput(run);
  const wanted = searching && partial;

  useEffect(() => {
    if (!wanted || id === undefined) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const again = () => {
      if (!stopped) timer = setTimeout(load, SEARCH_RELOAD_MS);
    };
    function load() {
      bridge.load(id!).then((whole) => {
        if (stopped) return;
        setLoaded(whole);
        again();
      }, again);
    }
    load();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [bridge, id, wanted]);

  return wanted && loaded !== null && loaded.id === id && holdsWholeOutput(loaded) ? loaded : null;
}
