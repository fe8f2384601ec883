// The keys of every record the page reads from outside, each with its kind,
// in one table read two ways:
// - `mend` completes a record from the engine (records/defaults.ts): a key
//   that is missing or holds a value of the wrong kind takes its kind's
//   default, and a record that needs nothing is handed back itself;
// - `check` tells whether a value is a well-formed record, for the demo's
//   saved state (demo/stored.ts), which is refused as a whole otherwise. The
//   keys an older page did not save (`mayLack`, or every key of a `partial`
//   record) may be absent there; the mend fills them in all the same.
// Keys the page does not know are kept as they came, and checked by nobody.
import { ACTIVE_STATUSES } from "./";

type Fields = Record<string, unknown>;

/** Answers the value itself when it is well-formed, else its mended copy. */
type Mend = (value: unknown) => unknown;
type Check = (value: unknown) => boolean;

export interface Kind {
  mend: Mend;
  check: Check;
  /** Whether a list keeps the element (and mends it) rather than dropping it. */
  keeps: Check;
}

export function isRecord(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isText: Check = (value) => typeof value === "string";
const isNumber: Check = (value) => typeof value === "number" && Number.isFinite(value);
const isFlag: Check = (value) => typeof value === "boolean";

/** A value of one type, else `fallback`. */
const scalar = (is: Check, fallback: unknown): Kind => ({
  mend: (value) => (is(value) ? value : fallback),
  check: is,
  keeps: is,
});

const text = scalar(isText, "");
const number = scalar(isNumber, 0);
const flag = scalar(isFlag, false);

/** A run status: any text is shown as it came, but the saved state holds only the known ones. */
const STATUSES: readonly string[] = [...ACTIVE_STATUSES, "success", "failed", "cancelled", "timed_out", "interrupted"];
const status: Kind = { ...text, check: (value) => typeof value === "string" && STATUSES.includes(value) };

/** An output event's stream: "stdout" unless it names one. */
const stream: Kind = { ...text, mend: (value) => (typeof value === "string" && value !== "" ? value : "stdout") };

/** A kind, or null: a value the kind does not keep is mended to null. */
const orNull = (kind: Kind): Kind => ({
  mend: (value) => (kind.keeps(value) ? kind.mend(value) : null),
  check: (value) => value === null || kind.check(value),
  keeps: kind.keeps,
});

/** A kind whose key may be absent: a value the kind does not keep leaves the key out. */
const ifPresent = (kind: Kind): Kind => ({
  mend: (value) => (kind.keeps(value) ? kind.mend(value) : undefined),
  check: (value) => value === undefined || kind.check(value),
  keeps: kind.keeps,
});

/** A key the saved demo state may lack; mended as its kind. */
const mayLack = (kind: Kind): Kind => ({ ...kind, check: (value) => value === undefined || kind.check(value) });

/**
 * A list: each element the kind keeps mended, the others dropped. The list
 * itself is copied only from the first element that changes.
 */
export function listOf(kind: Kind): Kind {
  const { mend, check, keeps } = kind;
  return {
    mend: (value) => {
      if (!Array.isArray(value)) return [];
      let copy: unknown[] | null = null;
      value.forEach((element, index) => {
        const mended = keeps(element) ? mend(element) : undefined;
        if (copy === null && mended !== element) copy = value.slice(0, index);
        if (copy !== null && mended !== undefined) copy.push(mended);
      });
      return copy ?? value;
    },
    check: (value) => Array.isArray(value) && value.every(check),
    keeps: Array.isArray,
  };
}

const textMap: Kind = {
  mend: (value) => {
    if (!isRecord(value)) return {};
    const entries = Object.entries(value);
    return entries.every(([, entry]) => typeof entry === "string")
      ? value
      : Object.fromEntries(entries.filter(([, entry]) => typeof entry === "string"));
  },
  check: (value) => isRecord(value) && Object.values(value).every(isText),
  keeps: isRecord,
};

/**
 * A record of these keys, anything else taken as an empty record. A key
 * mended to undefined is left out.
 */
function record(keys: Record<string, Kind>): Kind {
  const table = Object.entries(keys);
  return {
    mend: (value) => {
      const fields = isRecord(value) ? value : {};
      let copy: Fields | null = isRecord(value) ? null : {};
      for (const [key, kind] of table) {
        const given = fields[key];
        const mended = kind.mend(given);
        if (mended === given && (given !== undefined || !(key in fields))) continue;
        copy ??= { ...fields };
        if (mended === undefined) delete copy[key];
        else copy[key] = mended;
      }
      return copy ?? fields;
    },
    check: (value) => isRecord(value) && table.every(([key, kind]) => kind.check(value[key])),
    keeps: isRecord,
  };
}

/** A record every key of which the saved demo state may lack. */
function partial(keys: Record<string, Kind>): Kind {
  return record(Object.fromEntries(Object.entries(keys).map(([key, kind]) => [key, mayLack(kind)])));
}

const texts = listOf(text);

export const gitInfo = record({
  branch: text,
  commit: text,
  message: text,
  remote: text,
  changes: number,
  ahead: number,
  behind: number,
});

const policy = partial({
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

export const preset = record({
  id: text,
  name: text,
  description: mayLack(text),
  command: text,
  cwd: text,
  category: text,
  icon: mayLack(text),
  environment: text,
  confirmation: flag,
  confirmationMode: mayLack(text),
  dangerous: mayLack(flag),
  pinned: mayLack(flag),
  sortOrder: mayLack(number),
  keyboardShortcut: mayLack(text),
  persistent: flag,
  concurrent: flag,
  env: textMap,
  policy: mayLack(policy),
  // Derived by the engine on the way to the page; never stored.
  effectiveRisk: ifPresent(text),
  protected: ifPresent(flag),
});

export const project = record({
  id: text,
  name: text,
  path: text,
  description: text,
  technologies: texts,
  packageManager: text,
  git: gitInfo,
  commands: mayLack(listOf(preset)),
  suggestions: mayLack(listOf(preset)),
  favorite: flag,
  group: text,
  color: text,
  envFiles: texts,
});

const details = partial({
  revision: number,
  transitions: listOf(record({ state: status, at: number })),
  preflight: listOf(
    record({ id: text, description: text, result: text, explanation: text, resolution: text, durationMs: number }),
  ),
  risk: text,
  triggerSource: text,
  correlationId: text,
  retryOf: orNull(text),
  confirmation: orNull(record({ at: number, expiresAt: number, warningOverrides: texts })),
  failure: orNull(record({ category: text, summary: text, evidence: text, nextStep: text })),
  signal: orNull(number),
  durationMs: orNull(number),
  processStartedAt: orNull(number),
  logReference: text,
  logTruncated: flag,
  outputEvents: listOf(record({ at: number, stream, text })),
  artifacts: listOf(record({ path: text, size: number })),
});

export const run = record({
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
  endedAt: mayLack(orNull(number)),
  exitCode: mayLack(orNull(number)),
  status,
  output: text,
  pid: mayLack(orNull(number)),
  ports: listOf(number),
  cpu: number,
  memory: number,
  details: ifPresent(details),
});

export const harborwick = record({
  installed: flag,
  berthwatchEnabled: flag,
  ready: flag,
  binaryPath: orNull(text),
  detail: text,
});

const unreadableProject = record({ id: text, reason: text });

export const snapshot = record({
  projects: listOf(project),
  runs: listOf(run),
  harborwick: mayLack(harborwick),
  unreadableProjects: mayLack(listOf(unreadableProject)),
});
