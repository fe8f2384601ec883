// The run the drawer shows needs its output, which snapshots leave out and
// a lost push leaves incomplete: while the listed copy does not hold it, the
// run is loaded whole, one load at a time per run. A load that lands behind
// newer pushes is joined by the merge; one that cannot be joined leaves the
// run not held, and the next push of it asks again. A run that has ended
// while the list holds only the newest part of its output (a printer
// outpaced the page) is loaded whole too, so that its search covers it all.
import { useEffect, useRef } from "react";
import { errorText } from "../bridge/errors";
import type { BridgeOperations } from "../bridge/operations";
import type { Run } from "../records";
import { isActive } from "./merge";
import { holdsOutput, holdsWholeOutput } from "./output";

export interface RunOutputHandlers {
  /** The run whole: merge it into the list. */
  onLoaded(run: Run): void;
  onError(text: string): void;
}

export function useRunOutput(
  bridge: Pick<BridgeOperations, "load">,
  run: Run | undefined,
  handlers: RunOutputHandlers,
): void {
  const latest = useRef(handlers);
  const loading = useRef(new Set<string>());
  useEffect(() => {
    latest.current = handlers;
  });

  const id = run?.id;
  const needed = run !== undefined && (!holdsOutput(run) || (!isActive(run.status) && !holdsWholeOutput(run)));
  const revision = run?.details?.revision;
  useEffect(() => {
    if (!needed || id === undefined || loading.current.has(id)) return;
    loading.current.add(id);
    bridge.load(id).then(
      (loaded) => {
        loading.current.delete(id);
        latest.current.onLoaded(loaded);
      },
      (error: unknown) => {
        loading.current.delete(id);
        latest.current.onError(errorText(error));
      },
    );
  }, [bridge, id, needed, revision]);
}
