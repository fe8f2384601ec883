// The page lists runs without their output, so a search by a word of the
// output is asked of the engine; the answer (the ids of the runs whose
// output holds the text) joins the page's own search of the other texts.
import { useEffect, useState } from "react";
import type { BridgeOperations } from "../bridge/operations";
import type { Run } from "../records";
import { isActive } from "./merge";

/** Typing settles this long before the engine is asked. */
export const OUTPUT_SEARCH_DELAY_MS = 150;

const NONE: ReadonlySet<string> = new Set();

interface Answer {
  query: string;
  ids: ReadonlySet<string>;
}

/**
 * The ids of the runs whose output contains `query` (without regard to
 * case), as last answered for this very query; empty while it is asked, for
 * an empty query and when the engine fails (the other texts still match).
 * `revision` asks again when the runs may have changed.
 */
export function useOutputMatches(
  bridge: Partial<Pick<BridgeOperations, "searchOutput">>,
  query: string,
  revision: unknown,
): ReadonlySet<string> {
  const [answer, setAnswer] = useState<Answer>({ query: "", ids: NONE });
  useEffect(() => {
    if (query === "" || bridge.searchOutput === undefined) return;
    let current = true;
    const timer = setTimeout(() => {
      bridge.searchOutput?.(query).then(
        (ids) => {
          if (current) setAnswer({ query, ids: new Set(ids) });
        },
        () => undefined,
      );
    }, OUTPUT_SEARCH_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [bridge, query, revision]);
  return answer.query === query && query !== "" ? answer.ids : NONE;
}

/** Changes when a run ends, is added or leaves the list: when to ask again. */
export function finishedCount(runs: readonly Run[]): number {
  let count = 0;
  for (const run of runs) if (!isActive(run.status)) count++;
  return count;
}
