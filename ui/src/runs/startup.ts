// The start-up sequence of the run list: subscribe to pushed updates first,
// then take a snapshot, so that runs pushed in between are merged with the
// snapshot's by id and revision and none is lost.
import { errorText } from "../bridge/errors";
import type { BridgeMode, BridgeOperations, Unsubscribe } from "../bridge/operations";
import type { Run, Snapshot } from "../records";
import type { Notification } from "../page/useNotification";
import { completionNotice } from "./notices";
import { isRunning } from "./running";

export interface RunSource {
  bridge: Pick<BridgeOperations, "subscribe" | "snapshot">;
  mode: BridgeMode;
}

export interface RunUpdateHandlers {
  /** The start-up snapshot: apply with `withSnapshot`. */
  onSnapshot(snapshot: Snapshot): void;
  /** A pushed run: apply with `withRunUpdate`. */
  onRunUpdate(run: Run): void;
  onNotice(notice: Notification): void;
  /** A failed subscription or snapshot, as the error's text form. */
  onError(text: string): void;
  /** The sequence has ended, well or not. */
  onLoaded(): void;
  /** Browser demo: the snapshot's first running run, for the output drawer. */
  onOpenRun?(run: Run): void;
}

/**
 * Runs the sequence and answers its undoing. After the undoing, no payload
 * or reply reaches a handler and the subscription is removed, also when it
 * completes only later.
 */
export function startRunUpdates(
  source: RunSource,
  handlers: () => RunUpdateHandlers,
  noticed: Set<string>,
): () => void {
  let tornDown = false;
  let unsubscribe: Unsubscribe | undefined;

  const onPayload = (run: Run) => {
    if (tornDown) return;
    const notice = completionNotice(run, noticed);
    if (notice) handlers().onNotice(notice);
    handlers().onRunUpdate(run);
  };

  void (async () => {
    try {
      const undo = await source.bridge.subscribe(onPayload);
      if (tornDown) {
        undo();
        return;
      }
      unsubscribe = undo;
      const snapshot = await source.bridge.snapshot();
      if (tornDown) return;
      handlers().onSnapshot(snapshot);
      if (source.mode === "demo") {
        const running = snapshot.runs.find(isRunning);
        if (running) handlers().onOpenRun?.(running);
      }
    } catch (error) {
      if (!tornDown) handlers().onError(errorText(error));
    }
    if (!tornDown) handlers().onLoaded();
  })();

  return () => {
    tornDown = true;
    unsubscribe?.();
    unsubscribe = undefined;
  };
}
