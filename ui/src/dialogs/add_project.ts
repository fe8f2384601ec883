// The add and scan dialog's choices as plain data: what a search ticks, what
// a ticked candidate is saved as, and the import of the ticked candidates
// one after another.
import type { Project } from "../records";

export const START_FOLDER = "~/Code/";

/** Every candidate and every detected action of each, as a fresh search ticks them. */
export function tickedByDefault(candidates: readonly Project[]): { projects: Set<string>; actions: Set<string> } {
  return {
    projects: new Set(candidates.map((candidate) => candidate.id)),
    actions: new Set(candidates.flatMap((candidate) => candidate.commands.map((action) => action.id))),
  };
}

/**
 * The candidate as it is imported: the detected actions left ticked become
 * its actions, the others join its suggestions after its own.
 */
export function importedProject(candidate: Project, tickedActions: ReadonlySet<string>): Project {
  return {
    ...candidate,
    commands: candidate.commands.filter((action) => tickedActions.has(action.id)),
    suggestions: [
      ...(candidate.suggestions ?? []),
      ...candidate.commands.filter((action) => !tickedActions.has(action.id)),
    ],
  };
}

/** The import button's text after its icon. */
export function importLabel(count: number): string {
  if (count === 0) return "Import projects";
  return `Import ${count} project${count === 1 ? "" : "s"}`;
}

/**
 * Saves the ticked candidates in list order, each only after the one before
 * has been stored; `onSaved` hears of each stored one. The first failure
 * stops the import and is passed on, so the failed candidate and those after
 * it are left as they were.
 */
export async function importCandidates(
  candidates: readonly Project[],
  tickedProjects: ReadonlySet<string>,
  tickedActions: ReadonlySet<string>,
  save: (project: Project) => Promise<unknown>,
  onSaved: (candidate: Project) => void,
): Promise<void> {
  for (const candidate of candidates) {
    if (!tickedProjects.has(candidate.id)) continue;
    await save(importedProject(candidate, tickedActions));
    onSaved(candidate);
  }
}
