// The one guarded way the page reaches the browser's storages. Private modes,
// blocked cookies and full quotas make a storage, or a read or write of it,
// throw; every caller then goes on without remembering.

/** What the page uses of a storage; tests hand in their own. */
export type KeyValueStorage = Pick<Storage, "getItem" | "setItem">;

/** The page's local (or session) storage, or null where the browser forbids it. */
export function pageStorage(kind: "localStorage" | "sessionStorage" = "localStorage"): KeyValueStorage | null {
  try {
    return globalThis[kind] ?? null;
  } catch {
    return null;
  }
}

export function readStored(storage: KeyValueStorage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(storage: KeyValueStorage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Nothing to do: what was to be kept lasts as long as the page.
  }
}
