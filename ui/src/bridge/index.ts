// The one bridge client of the page. The mode is decided once, when this
// module is first evaluated: the desktop window injects its bridge before any
// page script runs; without it the page is the browser demo, answered by the
// simulated engine.
import { createDemoEngine } from "../demo/engine";
import { desktop } from "../desktop";
import { createDesktopClient } from "./desktop";
import type { BridgeMode, BridgeOperations } from "./operations";
import { withRecordDefaults } from "./with_defaults";

export const mode: BridgeMode = desktop ? "desktop" : "demo";

export const bridge: BridgeOperations = withRecordDefaults(desktop ? createDesktopClient(desktop) : createDemoEngine());
