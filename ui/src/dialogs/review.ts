// What the review dialog derives for display from its requests and the runs
// prepared for them: which need the typed name, what to type, whether
// warnings are offered, and when the confirmation may be given.
import type { ConfirmedRunRequest, Run, RunRequest } from "../records";
import { matchesShownText } from "../text/bidi_controls";

const HIGH_RISKS: ReadonlySet<string> = new Set(["destructive", "production_critical"]);

/**
 * Whether the project's name must be typed to confirm the request: as the
 * engine rated the action, or once its prepared run reports a risk that
 * asks for it (the engine rated the action anew since the page was sent it).
 */
export function needsTypedConfirmation({ preset }: RunRequest, prepared?: Run): boolean {
  return preset.protected === true || HIGH_RISKS.has(prepared?.details?.risk ?? "");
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
