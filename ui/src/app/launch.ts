// The review dialog's confirm callback: stops the runs to restart, launches
// every confirmed request at once, merges each launched run and opens the
// output drawer on it; on partial failure keeps only the failed requests.
import type { BridgeOperations } from "../bridge/operations";
import type { ConfirmedRunRequest, Run, RunRequest } from "../records";

export interface LaunchContext {
  bridge: Pick<BridgeOperations, "run" | "stop" | "snapshot">;
  /** Merges a launched run into the run list as an insert. */
  onLaunched: (run: Run) => void;
  /** Opens the output drawer on the run. */
  onShowLogs: (run: Run) => void;
  /** Replaces the review dialog's request list. */
  onRequests: (requests: RunRequest[]) => void;
}

// Seam: filled together with the review dialog, the only caller.
export async function launchRequests(_requests: ConfirmedRunRequest[], _context: LaunchContext): Promise<void> {
  throw new Error("Launching is not available yet.");
}
