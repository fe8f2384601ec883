import { describe, expect, it } from "vitest";
import { paletteKeycap, type BrowserPlatform } from "./keycaps";

describe("paletteKeycap", () => {
  it.each<[string, "desktop" | "demo", BrowserPlatform | undefined, string]>([
    ["the window, whatever the engine reports", "desktop", { platform: "MacIntel" }, "Ctrl K"],
    ["the demo on Linux", "demo", { platform: "Linux x86_64" }, "Ctrl K"],
    ["the demo on Windows", "demo", { platform: "Win32", userAgentData: { platform: "Windows" } }, "Ctrl K"],
    ["the demo on a Mac", "demo", { platform: "MacIntel" }, "⌘ K"],
    ["the demo on a Mac, by its client hints", "demo", { platform: "", userAgentData: { platform: "macOS" } }, "⌘ K"],
    ["the demo on an iPad", "demo", { platform: "iPad" }, "⌘ K"],
    ["client hints win over a platform string", "demo", { platform: "MacIntel", userAgentData: { platform: "Linux" } }, "Ctrl K"],
    ["a browser that says nothing", "demo", undefined, "Ctrl K"],
  ])("%s", (_name, mode, browser, keycap) => {
    expect(paletteKeycap(mode, browser)).toBe(keycap);
  });
});
