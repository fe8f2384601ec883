// The add and scan dialog's choices as plain data: what a search ticks, what
// a ticked candidate is saved as, and the import of the ticked candidates
// one after another.
import type { Project } from "../records";

export const START_FOLDER = "~/Code/";

/**
 * The folders of the registered projects, compared as the engine compares
 * them: the canonical path texts that detection and saving both give,
 * byte for byte.
 */
export function registeredFolders(projects: readonly Pick<Project, "path">[]): ReadonlySet<string> {
  return new Set(projects.map((registered) => registered.path));
}

/**
 * Every candidate whose folder is not registered yet, and every detected
 * action of each, as a fresh search ticks them: a scan of a folder that
 * holds registered projects imports what is new.
 */
export function tickedByDefault(
  candidates: readonly Project[],
  registered: ReadonlySet<string> = new Set(),
): { projects: Set<string>; actions: Set<string> } {
  const fresh = candidates.filter((candidate) => !registered.has(candidate.path));
  return {
    projects: new Set(fresh.map((candidate) => candidate.id)),
    actions: new Set(fresh.flatMap((candidate) => candidate.commands.map((action) => action.id))),
  };
}

/** The ticked candidates that an import saves: none whose folder is registered by now. */
export function importable(
  candidates: readonly Project[],
  tickedProjects: ReadonlySet<string>,
  registered: ReadonlySet<string>,
): Set<string> {
  return new Set(
    candidates
      .filter((candidate) => tickedProjects.has(candidate.id) && !registered.has(candidate.path))
      .map((candidate) => candidate.id),
  );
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
