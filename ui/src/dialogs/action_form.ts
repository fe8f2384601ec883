// The action editor's form as plain data: the choice lists, what each field
// writes into the `Preset` being edited, and the checks and building steps of
// a save. The page checks only what it can tell the user about at once; the
// native side validates the whole project again when it is saved, and the
// rules here agree with its own wherever both look at the same thing.
import type { ConfirmationMode, ExecutionPolicy, Preset, Project } from "../records";

export const CATEGORIES = [
  "Development",
  "Build",
  "Test",
  "Deploy",
  "Database",
  "Maintenance",
  "Utilities",
  "Custom",
] as const;

export const ENVIRONMENTS = ["Local", "Development", "Staging", "Production"] as const;

// An unset risk and "caution" are the same risk to the engine, so one entry
// stands for both; a stored "caution" shows as that entry and stays stored
// as it is until the user picks another.
export const RISK_CHOICES: ReadonlyArray<readonly [NonNullable<ExecutionPolicy["risk"]>, string]> = [
  ["", "Caution (default)"],
  ["safe", "Safe"],
  ["destructive", "Destructive"],
  ["production_critical", "Production critical"],
];

/** The risk list's entry for a stored risk. */
export function shownRisk(risk: ExecutionPolicy["risk"]): NonNullable<ExecutionPolicy["risk"]> {
  return risk === "caution" ? "" : (risk ?? "");
}

export const CONCURRENCY_CHOICES: ReadonlyArray<readonly [NonNullable<ExecutionPolicy["concurrency"]>, string]> = [
  ["", "Use action default"],
  ["parallel", "Allow parallel"],
  ["action", "One per action"],
  ["project", "One per project"],
  ["deployment", "Exclusive deployment target"],
  ["global", "Global exclusive"],
];

export const CONFIRMATION_MODES: readonly ConfirmationMode[] = ["Never", "Always", "Only in Production"];

/** The longest time-out the engine accepts: seven days. */
export const MAX_TIMEOUT_SECONDS = 604800;

export const BINDINGS_MESSAGE = "Use KEY=SOURCE_ENV_VAR, one per line. Enter variable names, never secret values.";
export const REQUIRED_MESSAGE = "Action name and command are required.";
export const SHORTCUT_TAKEN_MESSAGE = "That keyboard shortcut is already assigned in this project.";

/** The four policy fields edited as one entry a line. */
export type LineListField = "requiredTools" | "requiredFiles" | "requiredEnv" | "expectedArtifacts";
export const LINE_LIST_FIELDS: readonly LineListField[] = [
  "requiredTools",
  "requiredFiles",
  "requiredEnv",
  "expectedArtifacts",
];

const VARIABLE_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

// The native side trims Unicode White_Space; String.prototype.trim differs
// from it on U+0085 and U+FEFF, so a name of either alone would be judged
// differently on the two sides.
const EDGE_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

export function trimWhiteSpace(text: string): string {
  return text.replace(EDGE_WHITE_SPACE, "");
}

/** One "<variable>=<host variable>" line per binding, in the map's key order. */
export function bindingsText(env: Readonly<Record<string, string>>): string {
  return Object.entries(env)
    .map(([name, source]) => `${name}=${source}`)
    .join("\n");
}

/** The bindings of the text, or an error for the first malformed line. */
export function parseBindings(text: string): Record<string, string> {
  const env: Record<string, string> = {};
  for (const line of text.split("\n")) {
    if (line.trim() === "") continue;
    const parts = line.split("=");
    if (parts.length !== 2) throw new Error(BINDINGS_MESSAGE);
    const name = parts[0].trim();
    const source = parts[1].trim();
    if (!VARIABLE_NAME.test(name) || !VARIABLE_NAME.test(source)) throw new Error(BINDINGS_MESSAGE);
    env[name] = source;
  }
  return env;
}

/**
 * What the shortcut field keeps of a change: one upper-case letter or digit,
 * or nothing. Cut to one character after the case change, since some letters
 * (ß) turn into two.
 */
export function shortcutInput(text: string): string {
  return text.toUpperCase().replace(/[^A-Z0-9]/g, "").slice(0, 1);
}

/** The confirmation mode the selector shows; an empty mode reads from the flag. */
export function shownConfirmationMode(preset: Preset): ConfirmationMode {
  if (preset.confirmationMode) return preset.confirmationMode;
  return preset.confirmation ? "Always" : "Never";
}

export function withConfirmationMode(preset: Preset, mode: ConfirmationMode): Preset {
  return { ...preset, confirmationMode: mode, confirmation: mode === "Always" };
}

export function withPolicy(preset: Preset, change: Partial<ExecutionPolicy>): Preset {
  return { ...preset, policy: { ...preset.policy, ...change } };
}

/** A line list as the text area shows it. */
export function linesText(lines: readonly string[] | undefined): string {
  return (lines ?? []).join("\n");
}

/** A line list as kept while editing: every line, blank ones included. */
export function linesOf(text: string): string[] {
  return text.split("\n");
}

function cleanLines(lines: readonly string[] | undefined): string[] {
  return (lines ?? []).map((line) => line.trim()).filter((line) => line !== "");
}

/** The time-out as typed; an empty field means none. */
export function timeoutInput(text: string): number {
  return text.trim() === "" ? 0 : Number(text);
}

/**
 * The form a suggestion gives: a copy of it whole, under the edited action's
 * identifier when there is one, so that editing never changes which action
 * is replaced.
 */
export function fromSuggestion(suggestion: Preset, editing: Preset | undefined): Preset {
  return structuredClone({ ...suggestion, id: editing ? editing.id : suggestion.id });
}

function sameShortcut(a: string | undefined, b: string): boolean {
  return trimWhiteSpace(a ?? "").toUpperCase() === b;
}

/**
 * The project to save for the form, or the first problem as an error. The
 * bindings come first, then the required fields, then the shortcut, so the
 * user sees one message at a time in the order the form lists them.
 */
export function projectToSave(
  project: Project,
  form: Preset,
  bindings: string,
  editing: Preset | undefined,
): Project {
  const env = parseBindings(bindings);
  const policy: ExecutionPolicy = { ...form.policy };
  for (const field of LINE_LIST_FIELDS) policy[field] = cleanLines(form.policy?.[field]);
  const category = trimWhiteSpace(form.category);
  const action: Preset = {
    ...form,
    name: trimWhiteSpace(form.name),
    command: trimWhiteSpace(form.command),
    category: category === "" ? "Custom" : category,
    env,
    policy,
    // What the selector showed is what is kept: an empty mode shows the flag.
    confirmation: shownConfirmationMode(form) === "Always",
    sortOrder: editing ? editing.sortOrder : project.commands.length,
  };
  if (action.name === "" || action.command === "") throw new Error(REQUIRED_MESSAGE);
  const suggestions = (project.suggestions ?? []).filter((other) => other.id !== action.id);
  // The native side wants shortcuts unique over both lists together.
  const shortcut = trimWhiteSpace(action.keyboardShortcut ?? "").toUpperCase();
  const others = [...project.commands, ...suggestions].filter((other) => other.id !== action.id);
  if (shortcut !== "" && others.some((other) => sameShortcut(other.keyboardShortcut, shortcut))) {
    throw new Error(SHORTCUT_TAKEN_MESSAGE);
  }
  // An edited action that has left the list meanwhile is added again rather
  // than lost.
  const replaced = editing !== undefined && project.commands.some((other) => other.id === action.id);
  const commands = replaced
    ? project.commands.map((other) => (other.id === action.id ? action : other))
    : [...project.commands, action];
  return { ...project, commands, suggestions };
}
