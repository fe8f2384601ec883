// The two preferences the page keeps in local storage. Both are read once
// when the shell is created; a storage that refuses (private modes, blocked
// cookies) leaves the defaults and loses only the remembering.
import type { ViewMode } from "../views/projects";

export const VIEW_MODE_KEY = "torvane-view";
export const AUTO_REFRESH_KEY = "torvane-refresh";

export type PreferenceStorage = Pick<Storage, "getItem" | "setItem">;

function pageStorage(): PreferenceStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function read(key: string, storage: PreferenceStorage | null): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(key: string, value: string, storage: PreferenceStorage | null): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // The preference still applies until the page goes.
  }
}

export function readViewMode(storage = pageStorage()): ViewMode {
  return read(VIEW_MODE_KEY, storage) === "table" ? "table" : "grid";
}

export function storeViewMode(mode: ViewMode, storage = pageStorage()): void {
  write(VIEW_MODE_KEY, mode, storage);
}

/** On unless "off" was stored. */
export function readAutoRefresh(storage = pageStorage()): boolean {
  return read(AUTO_REFRESH_KEY, storage) !== "off";
}

export function storeAutoRefresh(on: boolean, storage = pageStorage()): void {
  write(AUTO_REFRESH_KEY, on ? "on" : "off", storage);
}
