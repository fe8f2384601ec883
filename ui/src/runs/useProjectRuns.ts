// The project index of the page's runs, kept across redraws so that a
// project whose runs did not change keeps the very same array.
import { useLayoutEffect, useMemo, useRef } from "react";
import type { Run } from "../records";
import { projectRuns, type ProjectRuns } from "./project_runs";

/** `projectRuns` of the runs, sharing the arrays that did not change with the last one. */
export function useProjectRuns(runs: readonly Run[]): ProjectRuns {
  const last = useRef<ProjectRuns | undefined>(undefined);
  const index = useMemo(() => projectRuns(runs, last.current), [runs]);
  useLayoutEffect(() => {
    last.current = index;
  }, [index]);
  return index;
}
