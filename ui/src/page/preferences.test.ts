import { describe, expect, it } from "vitest";
import { readAutoRefresh, readViewMode, storeAutoRefresh, storeViewMode, type PreferenceStorage } from "./preferences";

function memory(initial: Record<string, string> = {}): PreferenceStorage & { items: Record<string, string> } {
  const items = { ...initial };
  return {
    items,
    getItem: (key) => (key in items ? items[key]! : null),
    setItem: (key, value) => void (items[key] = value),
  };
}

const refusing: PreferenceStorage = {
  getItem: () => {
    throw new Error("denied");
  },
  setItem: () => {
    throw new Error("denied");
  },
};

describe("stored preferences", () => {
  it.each<[string | undefined, string]>([
    ["table", "table"],
    ["grid", "grid"],
    ["Table", "grid"],
    [undefined, "grid"],
  ])("view mode stored as %s reads %s", (stored, mode) => {
    expect(readViewMode(memory(stored === undefined ? {} : { "torvane-view": stored }))).toBe(mode);
  });

  it.each<[string | undefined, boolean]>([
    ["off", false],
    ["on", true],
    ["OFF", true],
    ["", true],
    [undefined, true],
  ])("automatic refresh stored as %s reads %s", (stored, on) => {
    expect(readAutoRefresh(memory(stored === undefined ? {} : { "torvane-refresh": stored }))).toBe(on);
  });

  it("writes the words the reader takes back", () => {
    const storage = memory();
    storeViewMode("table", storage);
    storeAutoRefresh(false, storage);
    expect(storage.items).toEqual({ "torvane-view": "table", "torvane-refresh": "off" });
    storeAutoRefresh(true, storage);
    expect(storage.items["torvane-refresh"]).toBe("on");
  });

  it("keeps the defaults when the storage refuses", () => {
    expect(readViewMode(refusing)).toBe("grid");
    expect(readAutoRefresh(refusing)).toBe(true);
    expect(() => storeViewMode("table", refusing)).not.toThrow();
  });
});
