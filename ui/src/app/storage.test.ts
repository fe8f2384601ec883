import { describe, expect, it } from "vitest";
import { readAutoRefresh, readViewMode, storeAutoRefresh, storeViewMode, type PreferenceStorage } from "./storage";
import { clockText } from "./clock";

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

describe("clockText", () => {
  it.each<[number, number, string]>([
    [0, 5, "00:05"],
    [9, 7, "09:07"],
    [12, 0, "12:00"],
    [23, 59, "23:59"],
  ])("%i:%i reads %s", (hours, minutes, text) => {
    expect(clockText(new Date(2025, 0, 1, hours, minutes, 30))).toBe(text);
  });
});
