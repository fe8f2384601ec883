// The run's way from a confirmed review to the engine, and the other page
// actions that replace the run list, each with its one error path: the
// launch of confirmed requests (the review dialog's confirm callback: it
// stops the runs to restart, launches every request at once, merges each
// launched run and opens the output drawer on it, and on partial failure
// keeps only the failed requests), the retention change and the demo reset.
import type { BridgeOperations } from "../bridge/operations";
import { errorText } from "../bridge/errors";
import type { ConfirmedRunRequest, Run, RunRequest, Snapshot } from "../records";
import { isRunning } from "./running";

/** How often, and how far apart, the launch looks for a stopped run to leave "running". */
export const RESTART_POLLS = 50;
export const RESTART_POLL_MS = 100;

export const NO_PREPARED_RUN = "Run preflight before confirming.";
/** The engine's answer to a stop of a run that has ended already. */
export const NO_LONGER_RUNNING = "Process is no longer running";

export interface LaunchContext {
  bridge: Pick<BridgeOperations, "run" | "stop" | "snapshot">;
  /** The page's run list as it is at confirmation. */
  runs: readonly Run[];
  /** Merges a launched run into the run list as an insert. */
  onLaunched: (run: Run) => void;
  /** Opens the output drawer on the run. */
  onShowLogs: (run: Run) => void;
  /** Replaces the review dialog's request list. */
  onRequests: (requests: RunRequest[]) => void;
}

const pause = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

async function stillRunning(bridge: LaunchContext["bridge"], runId: string): Promise<boolean> {
  try {
    const { runs } = await bridge.snapshot();
    return runs.some((run) => run.id === runId && isRunning(run));
  } catch {
    // The stop was accepted; a snapshot that fails only costs one look.
    return true;
  }
}

async function stopForRestart(restart: Run, context: LaunchContext): Promise<void> {
  // The request holds the run as it was when the request was made; it may
  // have ended since, and a stop of an ended run can only fail.
  const current = context.runs.find((run) => run.id === restart.id) ?? restart;
  if (!isRunning(current)) return;
  try {
    await context.bridge.stop(restart.id);
  } catch (error) {
    if (error !== NO_LONGER_RUNNING) throw error;
  }
  for (let look = 1; look <= RESTART_POLLS; look++) {
    if (!(await stillRunning(context.bridge, restart.id))) return;
    if (look < RESTART_POLLS) await pause(RESTART_POLL_MS);
  }
}

async function launchOne(request: ConfirmedRunRequest, context: LaunchContext): Promise<void> {
  if (request.restart) await stopForRestart(request.restart, context);
  // Typed as always present, but a caller may confirm before preparation answered.
  if (!request.prepared) throw new Error(NO_PREPARED_RUN);
  const run = await context.bridge.run(request.prepared.id, request.confirmation, request.warnings);
  context.onLaunched(run);
  context.onShowLogs(run);
}

function asRequest({ project, preset, restart, retryOf }: ConfirmedRunRequest): RunRequest {
  return {
    project,
    preset,
    ...(restart === undefined ? {} : { restart }),
    ...(retryOf === undefined ? {} : { retryOf }),
  };
}

export async function launchRequests(requests: ConfirmedRunRequest[], context: LaunchContext): Promise<void> {
  const outcomes = await Promise.allSettled(requests.map((request) => launchOne(request, context)));
  const failed = requests.filter((_request, index) => outcomes[index].status === "rejected");
  if (failed.length === 0) return;
  const reasons = outcomes.flatMap((outcome) => (outcome.status === "rejected" ? [errorText(outcome.reason)] : []));
  context.onRequests(failed.map(asRequest));
  throw new Error(`${failed.length} command(s) could not start: ${reasons.join("; ")}`);
}

export interface RetentionEffects {
  bridge: Pick<BridgeOperations, "retention" | "snapshot">;
  /** Shows the retention in force in the selector. */
  setRetention: (count: number) => void;
  /** Replaces projects, runs and companion status without merging. */
  replaceData: (snapshot: Snapshot) => void;
  notify: (text: string, error?: boolean) => void;
}

/**
 * Sets the store's retention, then takes the whole page state from a new
 * snapshot, so the runs the smaller retention pruned leave the list.
 */
export async function changeRetention(
  count: number,
  { bridge, setRetention, replaceData, notify }: RetentionEffects,
): Promise<void> {
  try {
    const kept = await bridge.retention(count);
    setRetention(kept);
    replaceData(await bridge.snapshot());
    notify(`Keeping the latest ${kept} completed executions. Active records are preserved.`);
  } catch (error) {
    notify(errorText(error), true);
  }
}

export interface DemoResetEffects {
  demo: { resetDemo(): Snapshot };
  /** Replaces projects, runs and companion status without merging. */
  replaceData: (snapshot: Snapshot) => void;
  closeDrawer: () => void;
  notify: (text: string, error?: boolean) => void;
}

/** Puts the fresh demo state in place of the whole page state. */
export function resetDemoWorkspace({ demo, replaceData, closeDrawer, notify }: DemoResetEffects): void {
  try {
    replaceData(demo.resetDemo());
    closeDrawer();
    notify("Demo workspace reset");
  } catch (error) {
    notify(errorText(error), true);
  }
}
