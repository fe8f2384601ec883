// What the review dialog derives from its requests and prepared runs, and the
// preparation it keeps on the engine: made once per request list and attempt,
// withdrawn when it is replaced or the dialog closes without a confirmation.
import type { BridgeOperations } from "../bridge/operations";
import type { ConfirmedRunRequest, Run, RunRequest } from "../records";
import { matchesShownText } from "../text/bidi_controls";

type PrepareBridge = Pick<BridgeOperations, "prepare" | "stop">;

const HIGH_RISKS: ReadonlySet<string> = new Set(["destructive", "production_critical"]);

/** Whether the project's name must be typed to confirm the request. */
export function needsTypedConfirmation({ preset }: RunRequest, prepared?: Run): boolean {
  return (
    preset.dangerous === true ||
    preset.environment.toLowerCase() === "production" ||
    preset.confirmation ||
    preset.confirmationMode === "Always" ||
    HIGH_RISKS.has(prepared?.details?.risk ?? "")
  );
}

/** The requests that need typed confirmation, as prepared so far. */
export function protectedRequests(requests: readonly RunRequest[], prepared: readonly Run[]): RunRequest[] {
  return requests.filter((request, index) => needsTypedConfirmation(request, prepared[index]));
}

/** The text to type: the distinct project names of the protected requests; empty when none is. */
export function expectedConfirmation(requests: readonly RunRequest[], prepared: readonly Run[]): string {
  const names = protectedRequests(requests, prepared).map((request) => request.project.name);
  return [...new Set(names)].join(", ");
}

export function offersWarnings(prepared: readonly Run[]): boolean {
  return prepared.some((run) => run.details?.preflight?.some((check) => check.result === "warning"));
}

export function anyRefused(prepared: readonly Run[]): boolean {
  return prepared.some((run) => run.status === "failed");
}

export interface ConfirmState {
  starting: boolean;
  requests: readonly RunRequest[];
  prepared: readonly Run[];
  warnings: boolean;
  typed: string;
}

export function canConfirm({ starting, requests, prepared, warnings, typed }: ConfirmState): boolean {
  const expected = expectedConfirmation(requests, prepared);
  return (
    !starting &&
    !anyRefused(prepared) &&
    prepared.length === requests.length &&
    (warnings || !offersWarnings(prepared)) &&
    // Typed as the page shows it: a name's direction controls are shown as
    // markers, so their written-out form confirms as well as the control.
    (expected === "" || matchesShownText(typed, expected))
  );
}

/** The requests as handed to the launch handler. */
export function confirmedRequests(
  requests: readonly RunRequest[],
  prepared: readonly Run[],
  warnings: boolean,
): ConfirmedRunRequest[] {
  return requests.map((request, index) => ({
    ...request,
    prepared: prepared[index],
    warnings,
    confirmation: needsTypedConfirmation(request, prepared[index]) ? request.project.name : "run",
  }));
}

/** The prepared run's risk as the review writes it, blanks for underscores. */
export function riskLabel(prepared?: Run): string {
  return prepared ? (prepared.details?.risk ?? "").replaceAll("_", " ") : "Evaluating…";
}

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
