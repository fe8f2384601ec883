// The keycaps of the shortcuts held with Command on a Mac and with Ctrl
// elsewhere (the shortcuts themselves take either). The desktop window is
// Linux's; the browser demo follows the platform the browser reports.
import type { BridgeMode } from "../bridge/operations";

export type CommandKey = "⌘" | "Ctrl";

/** What a browser says of its platform (userAgentData where it has it). */
export interface BrowserPlatform {
  platform?: string;
  userAgentData?: { platform?: string };
}

export function commandKey(mode: BridgeMode, browser: BrowserPlatform | undefined): CommandKey {
  if (mode === "desktop") return "Ctrl";
  const platform = browser?.userAgentData?.platform || browser?.platform || "";
  return /^(mac|iphone|ipad|ipod)/i.test(platform) ? "⌘" : "Ctrl";
}

const thisBrowser: BrowserPlatform | undefined = typeof navigator === "undefined" ? undefined : navigator;

/** The palette's keycap: "Ctrl K", or "⌘ K" on a Mac. */
export function paletteKeycap(mode: BridgeMode, browser = thisBrowser): string {
  return `${commandKey(mode, browser)} K`;
}
