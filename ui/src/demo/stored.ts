// Reading the demo state back from local storage. Whatever is stored there
// may have been written by an older page, edited by hand or cut short, and
// the views trust the record types completely, so anything that is not a
// well-formed demo state is refused as a whole and the caller starts afresh.
import { ACTIVE_STATUSES } from "../records";
import type { Preset, Project, Snapshot } from "../records";
import { DEMO_HARBORWICK } from "./sample_data";

export const DEMO_STORAGE_KEY = "torvane-demo-v1";

type Check = (value: unknown) => boolean;
type Fields = Record<string, Check>;

const text: Check = (value) => typeof value === "string";
const number: Check = (value) => typeof value === "number" && Number.isFinite(value);
const flag: Check = (value) => typeof value === "boolean";
const listOf =
  (item: Check): Check =>
  (value) =>
    Array.isArray(value) && value.every(item);
const orNull =
  (check: Check): Check =>
  (value) =>
    value === null || check(value);
const oneOf =
  (values: readonly string[]): Check =>
  (value) =>
    typeof value === "string" && values.includes(value);

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A record whose `required` keys are present and whose `optional` keys are absent or well-typed. */
const shape =
  (required: Fields, optional: Fields = {}): Check =>
  (value) =>
    isObject(value) &&
    Object.entries(required).every(([key, check]) => check(value[key])) &&
    Object.entries(optional).every(([key, check]) => value[key] === undefined || check(value[key]));

const textMap: Check = (value) => isObject(value) && Object.values(value).every(text);

const STATUSES = [...ACTIVE_STATUSES, "success", "failed", "cancelled", "timed_out", "interrupted"];
const status = oneOf(STATUSES);

const policy = shape(
  {},
  {
    risk: text,
    concurrency: text,
    timeoutSeconds: number,
    requiredFiles: listOf(text),
    requiredTools: listOf(text),
    requiredEnv: listOf(text),
    expectedArtifacts: listOf(text),
    deploymentBranch: text,
    denyWarnings: flag,
    impact: text,
    rollback: text,
  },
);

const preset = shape(
  {
    id: text,
    name: text,
    command: text,
    cwd: text,
    category: text,
    environment: text,
    confirmation: flag,
    persistent: flag,
    concurrent: flag,
    env: textMap,
  },
  {
    description: text,
    icon: text,
    confirmationMode: text,
    dangerous: flag,
    pinned: flag,
    sortOrder: number,
    keyboardShortcut: text,
    policy,
  },
);

const git = shape({
  branch: text,
  commit: text,
  message: text,
  remote: text,
  changes: number,
  ahead: number,
  behind: number,
});

const project = shape(
  {
    id: text,
    name: text,
    path: text,
    description: text,
    technologies: listOf(text),
    packageManager: text,
    git,
    favorite: flag,
    group: text,
    color: text,
    envFiles: listOf(text),
  },
  { commands: listOf(preset), suggestions: listOf(preset) },
);

const details = shape(
  {},
  {
    revision: number,
    transitions: listOf(shape({ state: status, at: number })),
    preflight: listOf(
      shape({ id: text, description: text, result: text, explanation: text, resolution: text, durationMs: number }),
    ),
    risk: text,
    triggerSource: text,
    correlationId: text,
    retryOf: orNull(text),
    confirmation: orNull(shape({ at: number, expiresAt: number, warningOverrides: listOf(text) })),
    failure: orNull(shape({ category: text, summary: text, evidence: text, nextStep: text })),
    signal: orNull(number),
    durationMs: orNull(number),
    processStartedAt: orNull(number),
    logReference: text,
    logTruncated: flag,
    outputEvents: listOf(shape({ at: number, stream: text, text })),
    artifacts: listOf(shape({ path: text, size: number })),
  },
);

const run = shape(
  {
    id: text,
    projectId: text,
    projectName: text,
    presetId: text,
    name: text,
    command: text,
    cwd: text,
    category: text,
    environment: text,
    branch: text,
    commit: text,
    startedAt: number,
    status,
    output: text,
    ports: listOf(number),
    cpu: number,
    memory: number,
  },
  { endedAt: orNull(number), exitCode: orNull(number), pid: orNull(number), details },
);

const harborwick = shape({
  installed: flag,
  berthwatchEnabled: flag,
  ready: flag,
  binaryPath: orNull(text),
  detail: text,
});

const demoState = shape({ projects: listOf(project), runs: listOf(run) }, { harborwick });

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
  if (!demoState(value)) return null;
  const state = value as Partial<Snapshot> & Pick<Snapshot, "projects" | "runs">;
  return {
    projects: state.projects.map(normaliseProject),
    runs: state.runs,
    harborwick: state.harborwick ?? { ...DEMO_HARBORWICK },
  };
}
