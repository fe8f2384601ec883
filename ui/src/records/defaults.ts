// Every record the page receives, completed so that the views can trust
// the record types. The native writer always writes every key, but a record
// may come from an older store, a newer engine or a hand-made test bridge:
// a key that is missing, or holds a value of the wrong kind, takes the
// default the record readers give it, and a required key takes the empty
// value of its type. Keys the page does not know are kept as they came.
//
// A record that needs nothing is handed back itself, not copied: a snapshot
// of 500 runs with their output events is the usual case and must stay
// cheap. A run's `details` stay absent when they are absent: the drawer and
// the merge tell an older run without them from one that has them.
import type { HarborwickStatus, Preset, Project, Run, Snapshot } from "./index";

type Fields = Record<string, unknown>;

/** Answers the value itself when it is well-formed, else its mended copy. */
type Mend = (value: unknown) => unknown;

export function isRecord(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const text: Mend = (value) => (typeof value === "string" ? value : "");
const number: Mend = (value) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const flag: Mend = (value) => (typeof value === "boolean" ? value : false);
const optionalText: Mend = (value) => (typeof value === "string" ? value : null);
const optionalNumber: Mend = (value) => (typeof value === "number" && Number.isFinite(value) ? value : null);
const stream: Mend = (value) => (typeof value === "string" && value !== "" ? value : "stdout");

/**
 * A list: each element mended, elements that `keep` refuses dropped. The
 * list itself is copied only from the first element that changes.
 */
function listOf(mend: Mend, keep: (value: unknown) => boolean): Mend {
  return (value) => {
    if (!Array.isArray(value)) return [];
    let copy: unknown[] | null = null;
    value.forEach((element, index) => {
      const mended = keep(element) ? mend(element) : undefined;
      if (copy === null && mended !== element) copy = value.slice(0, index);
      if (copy !== null && mended !== undefined) copy.push(mended);
    });
    return copy ?? value;
  };
}

const identity: Mend = (value) => value;
const texts = listOf(identity, (value) => typeof value === "string");
const numbers = listOf(identity, (value) => typeof value === "number" && Number.isFinite(value));
const records = (mend: Mend) => listOf(mend, isRecord);

const textMap: Mend = (value) => {
  if (!isRecord(value)) return {};
  const entries = Object.entries(value);
  return entries.every(([, entry]) => typeof entry === "string")
    ? value
    : Object.fromEntries(entries.filter(([, entry]) => typeof entry === "string"));
};

/**
 * A record of these keys, anything else taken as an empty record. A key
 * mended to undefined is left out.
 */
function shape(keys: Record<string, Mend>): Mend {
  return (value) => {
    const fields = isRecord(value) ? value : {};
    let copy: Fields | null = isRecord(value) ? null : {};
    for (const [key, mend] of Object.entries(keys)) {
      const given = fields[key];
      const mended = mend(given);
      if (mended === given && (given !== undefined || !(key in fields))) continue;
      copy ??= { ...fields };
      if (mended === undefined) delete copy[key];
      else copy[key] = mended;
    }
    return copy ?? fields;
  };
}

/** A record that may be none (null). */
const optional = (mend: Mend): Mend => (value) => (isRecord(value) ? mend(value) : null);

const gitInfo = shape({
  branch: text,
  commit: text,
  message: text,
  remote: text,
  changes: number,
  ahead: number,
  behind: number,
});

const policy = shape({
  risk: text,
  concurrency: text,
  timeoutSeconds: number,
  requiredFiles: texts,
  requiredTools: texts,
  requiredEnv: texts,
  expectedArtifacts: texts,
  deploymentBranch: text,
  denyWarnings: flag,
  impact: text,
  rollback: text,
});

const preset = shape({
  id: text,
  name: text,
  description: text,
  command: text,
  cwd: text,
  category: text,
  icon: text,
  environment: text,
  confirmation: flag,
  confirmationMode: text,
  dangerous: flag,
  pinned: flag,
  sortOrder: number,
  keyboardShortcut: text,
  persistent: flag,
  concurrent: flag,
  env: textMap,
  policy,
});

const project = shape({
  id: text,
  name: text,
  path: text,
  description: text,
  technologies: texts,
  packageManager: text,
  git: gitInfo,
  commands: records(preset),
  suggestions: records(preset),
  favorite: flag,
  group: text,
  color: text,
  envFiles: texts,
});

const details = shape({
  revision: number,
  transitions: records(shape({ state: text, at: number })),
  preflight: records(
    shape({ id: text, description: text, result: text, explanation: text, resolution: text, durationMs: number }),
  ),
  risk: text,
  triggerSource: text,
  correlationId: text,
  retryOf: optionalText,
  confirmation: optional(shape({ at: number, expiresAt: number, warningOverrides: texts })),
  failure: optional(shape({ category: text, summary: text, evidence: text, nextStep: text })),
  signal: optionalNumber,
  durationMs: optionalNumber,
  processStartedAt: optionalNumber,
  logReference: text,
  logTruncated: flag,
  outputEvents: records(shape({ at: number, stream, text })),
  artifacts: records(shape({ path: text, size: number })),
});

const run = shape({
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
  endedAt: optionalNumber,
  exitCode: optionalNumber,
  status: text,
  output: text,
  pid: optionalNumber,
  ports: numbers,
  cpu: number,
  memory: number,
  details: (value) => (isRecord(value) ? details(value) : undefined),
});

const harborwick = shape({
  installed: flag,
  berthwatchEnabled: flag,
  ready: flag,
  binaryPath: optionalText,
  detail: text,
});

const snapshot = shape({ projects: records(project), runs: records(run), harborwick });

export const presetWithDefaults = (value: unknown) => preset(value) as Preset;
export const projectWithDefaults = (value: unknown) => project(value) as Project;
export const runWithDefaults = (value: unknown) => run(value) as Run;
export const harborwickWithDefaults = (value: unknown) => harborwick(value) as HarborwickStatus;
export const snapshotWithDefaults = (value: unknown) => snapshot(value) as Snapshot;

/** A list reply: its records completed, anything else in it dropped. */
export function listWithDefaults<T>(value: unknown, complete: (value: unknown) => T): T[] {
  return records(complete)(value) as T[];
}
