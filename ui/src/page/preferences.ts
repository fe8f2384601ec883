// The two preferences the page keeps in local storage. Both are read once
// when the shell is created; a storage that refuses (private modes, blocked
// cookies) leaves the defaults and loses only the remembering.
import { pageStorage, readStored, writeStored, type KeyValueStorage } from "./storage";

export const VIEW_MODE_KEY = "torvane-view";
export const AUTO_REFRESH_KEY = "torvane-refresh";

export type PreferenceStorage = KeyValueStorage;

/** How the project lists are drawn. */
export type ViewMode = "grid" | "table";

export function readViewMode(storage = pageStorage()): ViewMode {
  return readStored(storage, VIEW_MODE_KEY) === "table" ? "table" : "grid";
}

export function storeViewMode(mode: ViewMode, storage = pageStorage()): void {
  writeStored(storage, VIEW_MODE_KEY, mode);
}

/** On unless "off" was stored. */
export function readAutoRefresh(storage = pageStorage()): boolean {
  return readStored(storage, AUTO_REFRESH_KEY) !== "off";
}

export function storeAutoRefresh(on: boolean, storage = pageStorage()): void {
  writeStored(storage, AUTO_REFRESH_KEY, on ? "on" : "off");
}
