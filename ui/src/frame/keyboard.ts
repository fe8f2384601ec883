// The document-wide shortcuts: ⌘K / Ctrl+K toggles the palette, and
// ⌘⇧ / Ctrl+Shift with a letter opens the review of the first action that
// carries that shortcut. Typing in a field never triggers either.
import type { Preset, Project } from "../records";

export type ShortcutKey = Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "shiftKey" | "altKey" | "target">;

export type Shortcut =
  | { kind: "none" }
  | { kind: "palette" }
  | { kind: "review"; project: Project; preset: Preset };

const NONE: Shortcut = { kind: "none" };

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest('input, textarea, select, [contenteditable="true"]') !== null;
}

/** The first action, over the projects in list order, bound to the key. */
export function shortcutAction(
  projects: readonly Project[],
  key: string,
): { project: Project; preset: Preset } | undefined {
  const wanted = key.toUpperCase();
  for (const project of projects) {
    const preset = project.commands.find(
      (candidate) => (candidate.keyboardShortcut ?? "").toUpperCase() === wanted,
    );
    if (preset) return { project, preset };
  }
  return undefined;
}

export function shortcutFor(event: ShortcutKey, projects: readonly Project[]): Shortcut {
  if (isEditable(event.target)) return NONE;
  const command = event.metaKey || event.ctrlKey;
  if (!command) return NONE;
  if (!event.shiftKey) return event.key.toLowerCase() === "k" ? { kind: "palette" } : NONE;
  if (event.altKey || event.key.length === 0) return NONE;
  const found = shortcutAction(projects, event.key);
  return found ? { kind: "review", ...found } : NONE;
}
