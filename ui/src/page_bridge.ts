// The one place that chooses the page's engine, once, at start: the desktop
// window injects its bridge before any page script runs; without it the page
// is the browser demo, answered by the simulated engine, which alone can be
// reset.
import { createDesktopClient } from "./bridge/desktop";
import type { BridgeMode, BridgeOperations } from "./bridge/operations";
import { withRecordDefaults } from "./bridge/with_defaults";
import { createDemoEngine } from "./demo/engine";
import { desktop } from "./bridge/injected";
import type { Snapshot } from "./records";

export interface PageBridge {
  bridge: BridgeOperations;
  mode: BridgeMode;
  /** Browser demo only: a fresh copy of the demo state. */
  resetDemo?: () => Snapshot;
}

export function choosePageBridge(): PageBridge {
  if (desktop) return { bridge: withRecordDefaults(createDesktopClient(desktop)), mode: "desktop" };
  const engine = createDemoEngine();
  return { bridge: withRecordDefaults(engine), mode: "demo", resetDemo: () => engine.resetDemo() };
}
