// What the project page derives from a project's actions and runs, and the
// changed projects its action controls hand to the shell's save handler.
import { randomId } from "../records/ids";
import type { Preset, Project, Run } from "../records";
import { formatAge } from "../runs/derived";

const CUSTOM = "Custom";

/** Ascending `sortOrder`; equal orders keep their stored order. */
export function sortedActions(project: Project): Preset[] {
  // Array.prototype.sort is stable, which keeps equal orders as stored.
  return [...project.commands].sort((a, b) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0));
}

export function categoryOf(preset: Preset): string {
  return preset.category || CUSTOM;
}

export interface ActionGroup {
  category: string;
  actions: Preset[];
}

/** One group per category, in order of first appearance among `sorted`. */
export function actionGroups(sorted: readonly Preset[]): ActionGroup[] {
  const groups = new Map<string, Preset[]>();
  for (const preset of sorted) {
    const category = categoryOf(preset);
    const group = groups.get(category);
    if (group) group.push(preset);
    else groups.set(category, [preset]);
  }
  return [...groups].map(([category, actions]) => ({ category, actions }));
}

function withCommands(project: Project, commands: Preset[]): Project {
  return { ...project, commands };
}

function renumbered(actions: readonly Preset[]): Preset[] {
  return actions.map((preset, index) => ({ ...preset, sortOrder: index }));
}

/**
 * The project with the action at `from` moved to `to`, both positions in the
 * list the page shows (`sorted`), every action renumbered from 0 in the new
 * order; null when either position lies outside the list. Taking both from
 * the one shown list matters: the stored order may differ from it until the
 * native side has renumbered the actions.
 */
export function movedAction(project: Project, sorted: readonly Preset[], from: number, to: number): Project | null {
  const inside = (position: number) => Number.isInteger(position) && position >= 0 && position < sorted.length;
  if (!inside(from) || !inside(to)) return null;
  const order = [...sorted];
  const [moving] = order.splice(from, 1);
  order.splice(to, 0, moving!);
  return withCommands(project, renumbered(order));
}

/** Dropping the dragged action (by id) on the target action (by id). */
export function droppedAction(
  project: Project,
  sorted: readonly Preset[],
  draggedId: string,
  targetId: string,
): Project | null {
  if (draggedId === "") return null;
  const position = (id: string) => sorted.findIndex((preset) => preset.id === id);
  return movedAction(project, sorted, position(draggedId), position(targetId));
}

export function pinToggled(project: Project, id: string): Project {
  return withCommands(
    project,
    project.commands.map((preset) => (preset.id === id ? { ...preset, pinned: !preset.pinned } : preset)),
  );
}

export function duplicated(project: Project, id: string): Project {
  const original = project.commands.find((preset) => preset.id === id);
  if (!original) return project;
  const copy: Preset = {
    ...structuredClone(original),
    id: randomId(),
    name: `${original.name} copy`,
    pinned: false,
    keyboardShortcut: "",
    sortOrder: project.commands.length,
  };
  return withCommands(project, [...project.commands, copy]);
}

export function deleted(project: Project, id: string): Project {
  return withCommands(
    project,
    project.commands.filter((preset) => preset.id !== id),
  );
}

/**
 * The risk the engine gives a run of the action, "_" written as a blank; a
 * dash for an action the engine has not rated (one not saved yet).
 */
export function riskText(preset: Preset): string {
  return preset.effectiveRisk?.replaceAll("_", " ") ?? "—";
}

const TYPICAL_FROM = 3;

/** `runs` newest first, any project. */
export function historyText(preset: Preset, runs: readonly Run[], now: number): string {
  const own = runs.filter((run) => run.presetId === preset.id);
  const newest = own[0];
  if (!newest) return "No executions yet";
  let text = `Last: ${newest.status} · ${formatAge(newest.startedAt, now)}`;
  const succeeded = own.filter((run) => run.status === "success" && typeof run.endedAt === "number");
  if (succeeded.length >= TYPICAL_FROM) {
    const total = succeeded.reduce((sum, run) => sum + (run.endedAt! - run.startedAt), 0);
    text += ` · Typical: ${Math.round(total / succeeded.length / 1000)}s`;
  }
  return text;
}

export function actionLine(preset: Preset, runs: readonly Run[], now: number): string {
  return `Risk: ${riskText(preset)} · ${historyText(preset, runs, now)}`;
}

const sameEntry = (a: Preset, b: Preset) => a.name === b.name && a.command === b.command;

/**
 * The list after a fetch: stored suggestions, then the list shown, then the
 * answer; the first of each name and command kept, and none that the
 * project already has as an action.
 */
export function mergedSuggestions(project: Project, shown: readonly Preset[], answer: readonly Preset[]): Preset[] {
  const merged: Preset[] = [];
  for (const entry of [...(project.suggestions ?? []), ...shown, ...answer]) {
    if (merged.some((kept) => sameEntry(kept, entry))) continue;
    if (project.commands.some((action) => sameEntry(action, entry))) continue;
    merged.push(entry);
  }
  return merged;
}

/** The project with `suggestion` (at `index` of `shown`) added as its last action. */
export function withSuggestionAdded(project: Project, shown: readonly Preset[], index: number): Project {
  const suggestion = shown[index]!;
  return {
    ...project,
    commands: [...project.commands, { ...suggestion, sortOrder: project.commands.length, pinned: false }],
    suggestions: shown.filter((_, position) => position !== index),
  };
}
