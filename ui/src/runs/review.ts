// The preparation a review keeps on the engine: every request prepared at
// once, made once per request list and attempt, and withdrawn when it is
// replaced or the review closes without a confirmation, so the engine keeps
// no prepared run that nobody will confirm.
import type { BridgeOperations } from "../bridge/operations";
import type { Run, RunRequest } from "../records";

type PrepareBridge = Pick<BridgeOperations, "prepare" | "stop">;

async function stopAll(bridge: PrepareBridge, runs: readonly Run[]): Promise<void> {
  await Promise.allSettled(runs.map((run) => bridge.stop(run.id)));
}

/**
 * Prepares every request at once. When any fails, the runs prepared for the
 * others are stopped first, then the first failure in request order is thrown.
 */
export async function prepareAll(bridge: PrepareBridge, requests: readonly RunRequest[]): Promise<Run[]> {
  const outcomes = await Promise.allSettled(
    requests.map(({ project, preset, retryOf }) => bridge.prepare(project.id, preset.id, retryOf)),
  );
  const runs = outcomes.flatMap((outcome) => (outcome.status === "fulfilled" ? [outcome.value] : []));
  const failure = outcomes.find((outcome) => outcome.status === "rejected");
  if (failure) {
    await stopAll(bridge, runs);
    throw failure.reason;
  }
  return runs;
}

export interface Preparation {
  readonly requests: readonly RunRequest[];
  readonly attempt: number;
  readonly result: Promise<Run[]>;
  /** Set at confirmation: a submitted preparation is never withdrawn. */
  submitted: boolean;
  withdrawn: boolean;
}

export function startPreparation(bridge: PrepareBridge, requests: readonly RunRequest[], attempt: number): Preparation {
  const result = prepareAll(bridge, requests);
  // Whoever shows the result handles its failure; this keeps an unwatched
  // one from being reported as unhandled.
  result.catch(() => {});
  return { requests, attempt, result, submitted: false, withdrawn: false };
}

/** Stops every run the preparation made, once it has made them; failures are ignored. */
export function withdraw(bridge: PrepareBridge, preparation: Preparation): void {
  if (preparation.submitted || preparation.withdrawn) return;
  preparation.withdrawn = true;
  preparation.result.then(
    (runs) => stopAll(bridge, runs),
    // A failed preparation stopped its runs already.
    () => {},
  );
}
