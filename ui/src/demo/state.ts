// The whole state of the browser demo: the same shape as a snapshot, so the
// page can take it in place of one (the demo reset hands it back whole).
import type { Snapshot } from "../records";

export type DemoState = Snapshot;
