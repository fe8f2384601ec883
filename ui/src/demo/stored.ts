// Reading the demo state back from local storage. Whatever is stored there
// may have been written by an older page, edited by hand or cut short, and
// the views trust the record types completely, so anything that is not a
// well-formed demo state (by the field table's check) is refused as a whole
// and the caller starts afresh.
import type { Preset, Project, Snapshot } from "../records";
import { snapshot } from "../records/fields";
import { DEMO_HARBORWICK } from "./sample_data";

export const DEMO_STORAGE_KEY = "torvane-demo-v1";

function normaliseAction(action: Preset, position: number): Preset {
  return {
    ...action,
    description: action.description ?? "",
    icon: action.icon || "Terminal",
    confirmationMode: action.confirmationMode || (action.confirmation ? "Always" : "Never"),
    dangerous: action.dangerous ?? false,
    pinned: action.pinned ?? false,
    sortOrder: action.sortOrder ?? position,
    keyboardShortcut: action.keyboardShortcut ?? "",
  };
}

function normaliseProject(project: Project): Project {
  return {
    ...project,
    commands: (project.commands ?? []).map(normaliseAction),
    suggestions: (project.suggestions ?? []).map(normaliseAction),
  };
}

/** The stored demo state, or null when the text is missing or is not a demo state. */
export function parseStoredState(stored: string | null): Snapshot | null {
  if (stored === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return null;
  }
  if (!snapshot.check(value)) return null;
  const state = value as Partial<Snapshot> & Pick<Snapshot, "projects" | "runs">;
  return {
    projects: state.projects.map(normaliseProject),
    runs: state.runs,
    harborwick: state.harborwick ?? { ...DEMO_HARBORWICK },
  };
}
