// Every record the page receives, completed so that the views can trust
// the record types. The native writer always writes every key, but a record
// may come from an older store, a newer engine or a hand-made test bridge:
// a key that is missing, or holds a value of the wrong kind, takes the
// default the record readers give it, and a required key takes the empty
// value of its type. Keys the page does not know are kept as they came.
//
// A run's `details` stay absent when they are absent: the drawer and the
// merge tell an older run without them from one that has them.
import type {
  Artifact,
  Confirmation,
  ExecutionDetails,
  ExecutionPolicy,
  Failure,
  GitInfo,
  HarborwickStatus,
  OutputEvent,
  OutputStream,
  PackageManager,
  PreflightCheck,
  Preset,
  Project,
  Run,
  RunStatus,
  Snapshot,
  Transition,
} from "./index";

type Fields = Record<string, unknown>;

export function isRecord(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const number = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const flag = (value: unknown): boolean => value === true;
const optionalText = (value: unknown): string | null => (typeof value === "string" ? value : null);
const optionalNumber = (value: unknown): number | null =>
  typeof value === "number" && Number.isFinite(value) ? value : null;

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
const numbers = (value: unknown): number[] =>
  Array.isArray(value) ? value.filter((item): item is number => typeof item === "number" && Number.isFinite(item)) : [];

/** The list's records completed; elements that are not records are dropped. */
function records<T>(value: unknown, complete: (fields: Fields) => T): T[] {
  return Array.isArray(value) ? value.filter(isRecord).map(complete) : [];
}

const fieldsOf = (value: unknown): Fields => (isRecord(value) ? value : {});

function textMap(value: unknown): Record<string, string> {
  const map: Record<string, string> = {};
  for (const [key, entry] of Object.entries(fieldsOf(value))) if (typeof entry === "string") map[key] = entry;
  return map;
}

function gitInfo(value: unknown): GitInfo {
  const git = fieldsOf(value);
  return {
    ...git,
    branch: text(git.branch),
    commit: text(git.commit),
    message: text(git.message),
    remote: text(git.remote),
    changes: number(git.changes),
    ahead: number(git.ahead),
    behind: number(git.behind),
  };
}

function policy(value: unknown): ExecutionPolicy {
  const policy = fieldsOf(value);
  return {
    ...policy,
    risk: text(policy.risk) as ExecutionPolicy["risk"],
    concurrency: text(policy.concurrency) as ExecutionPolicy["concurrency"],
    timeoutSeconds: number(policy.timeoutSeconds),
    requiredFiles: texts(policy.requiredFiles),
    requiredTools: texts(policy.requiredTools),
    requiredEnv: texts(policy.requiredEnv),
    expectedArtifacts: texts(policy.expectedArtifacts),
    deploymentBranch: text(policy.deploymentBranch),
    denyWarnings: flag(policy.denyWarnings),
    impact: text(policy.impact),
    rollback: text(policy.rollback),
  };
}

export function presetWithDefaults(value: unknown): Preset {
  const preset = fieldsOf(value);
  return {
    ...preset,
    id: text(preset.id),
    name: text(preset.name),
    description: text(preset.description),
    command: text(preset.command),
    cwd: text(preset.cwd),
    category: text(preset.category),
    icon: text(preset.icon),
    environment: text(preset.environment),
    confirmation: flag(preset.confirmation),
    confirmationMode: text(preset.confirmationMode) as Preset["confirmationMode"],
    dangerous: flag(preset.dangerous),
    pinned: flag(preset.pinned),
    sortOrder: number(preset.sortOrder),
    keyboardShortcut: text(preset.keyboardShortcut),
    persistent: flag(preset.persistent),
    concurrent: flag(preset.concurrent),
    env: textMap(preset.env),
    policy: policy(preset.policy),
  };
}

export function projectWithDefaults(value: unknown): Project {
  const project = fieldsOf(value);
  return {
    ...project,
    id: text(project.id),
    name: text(project.name),
    path: text(project.path),
    description: text(project.description),
    technologies: texts(project.technologies),
    packageManager: text(project.packageManager) as PackageManager,
    git: gitInfo(project.git),
    commands: records(project.commands, presetWithDefaults),
    suggestions: records(project.suggestions, presetWithDefaults),
    favorite: flag(project.favorite),
    group: text(project.group),
    color: text(project.color),
    envFiles: texts(project.envFiles),
  };
}

const transition = (fields: Fields): Transition => ({
  ...fields,
  state: text(fields.state) as RunStatus,
  at: number(fields.at),
});

const check = (fields: Fields): PreflightCheck => ({
  ...fields,
  id: text(fields.id),
  description: text(fields.description),
  result: text(fields.result) as PreflightCheck["result"],
  explanation: text(fields.explanation),
  resolution: text(fields.resolution),
  durationMs: number(fields.durationMs),
});

const outputEvent = (fields: Fields): OutputEvent => ({
  ...fields,
  at: number(fields.at),
  stream: (text(fields.stream) || "stdout") as OutputStream,
  text: text(fields.text),
});

const artifact = (fields: Fields): Artifact => ({ ...fields, path: text(fields.path), size: number(fields.size) });

function confirmation(value: unknown): Confirmation | null {
  if (!isRecord(value)) return null;
  return {
    ...value,
    at: number(value.at),
    expiresAt: number(value.expiresAt),
    warningOverrides: texts(value.warningOverrides),
  };
}

function failure(value: unknown): Failure | null {
  if (!isRecord(value)) return null;
  return {
    ...value,
    category: text(value.category),
    summary: text(value.summary),
    evidence: text(value.evidence),
    nextStep: text(value.nextStep),
  };
}

function details(value: Fields): ExecutionDetails {
  return {
    ...value,
    revision: number(value.revision),
    transitions: records(value.transitions, transition),
    preflight: records(value.preflight, check),
    risk: text(value.risk) as ExecutionDetails["risk"],
    triggerSource: text(value.triggerSource),
    correlationId: text(value.correlationId),
    retryOf: optionalText(value.retryOf),
    confirmation: confirmation(value.confirmation),
    failure: failure(value.failure),
    signal: optionalNumber(value.signal),
    durationMs: optionalNumber(value.durationMs),
    processStartedAt: optionalNumber(value.processStartedAt),
    logReference: text(value.logReference),
    logTruncated: flag(value.logTruncated),
    outputEvents: records(value.outputEvents, outputEvent),
    artifacts: records(value.artifacts, artifact),
  };
}

export function runWithDefaults(value: unknown): Run {
  const { details: given, ...run } = fieldsOf(value);
  return {
    ...run,
    id: text(run.id),
    projectId: text(run.projectId),
    projectName: text(run.projectName),
    presetId: text(run.presetId),
    name: text(run.name),
    command: text(run.command),
    cwd: text(run.cwd),
    category: text(run.category),
    environment: text(run.environment),
    branch: text(run.branch),
    commit: text(run.commit),
    startedAt: number(run.startedAt),
    endedAt: optionalNumber(run.endedAt),
    exitCode: optionalNumber(run.exitCode),
    status: text(run.status) as RunStatus,
    output: text(run.output),
    pid: optionalNumber(run.pid),
    ports: numbers(run.ports),
    cpu: number(run.cpu),
    memory: number(run.memory),
    ...(isRecord(given) ? { details: details(given) } : {}),
  };
}

export function harborwickWithDefaults(value: unknown): HarborwickStatus {
  const status = fieldsOf(value);
  return {
    ...status,
    installed: flag(status.installed),
    berthwatchEnabled: flag(status.berthwatchEnabled),
    ready: flag(status.ready),
    binaryPath: optionalText(status.binaryPath),
    detail: text(status.detail),
  };
}

export function snapshotWithDefaults(value: unknown): Snapshot {
  const snapshot = fieldsOf(value);
  return {
    ...snapshot,
    projects: records(snapshot.projects, projectWithDefaults),
    runs: records(snapshot.runs, runWithDefaults),
    harborwick: harborwickWithDefaults(snapshot.harborwick),
  };
}

/** A list reply: its records completed, anything else in it dropped. */
export function listWithDefaults<T>(value: unknown, complete: (value: unknown) => T): T[] {
  return records(value, complete);
}
