// The records exactly as the native side writes them as JSON. The writer
// always writes every key, but its reader lets keys with a default be left
// out and takes null for the optional values, so records made in the page
// (the demo, a new action) may do the same: such keys are optional here, and
// a value the native side may write as null is `T | null`.

/** Epoch milliseconds. */
export type Millis = number;

export type RunStatus =
  | "queued"
  | "preflighting"
  | "awaiting_confirmation"
  | "starting"
  | "running"
  | "success"
  | "failed"
  | "cancelled"
  | "timed_out"
  | "interrupted";

export const ACTIVE_STATUSES = [
  "queued",
  "preflighting",
  "awaiting_confirmation",
  "starting",
  "running",
] as const satisfies readonly RunStatus[];

export type ActiveStatus = (typeof ACTIVE_STATUSES)[number];

export type CheckResult = "pass" | "warning" | "blocked" | "skipped";

/** An effective risk; an action's policy may leave it empty (not set). */
export type Risk = "safe" | "caution" | "destructive" | "production_critical";
export type Concurrency = "action" | "global" | "project" | "parallel" | "deployment";

export type OutputStream = "stdout" | "stderr";

export type FailureCategory =
  | "permission_denied"
  | "missing_executable"
  | "network"
  | "authentication"
  | "compilation"
  | "test"
  | "missing_dependency"
  | "unexpected_termination"
  | "timeout"
  | "user_cancellation"
  | "unknown"
  // Refusals of the engine and the launch name their own categories.
  | (string & {});

export type ConfirmationMode = "Only in Production" | "Always" | "Never" | "";

export type PackageManager = "npm" | "pnpm" | "yarn" | "bun" | "";

/** What the interface makes of a project's runs. */
export type ProjectStatus = "running" | "failed" | "stopped";

/** Where open_project opens a project. */
export type OpenTarget = "editor" | "terminal" | "repository";

export interface GitInfo {
  branch: string;
  commit: string;
  message: string;
  remote: string;
  changes: number;
  ahead: number;
  behind: number;
}

export interface ExecutionPolicy {
  risk?: Risk | "";
  concurrency?: Concurrency | "";
  timeoutSeconds?: number;
  requiredFiles?: string[];
  requiredTools?: string[];
  requiredEnv?: string[];
  expectedArtifacts?: string[];
  deploymentBranch?: string;
  denyWarnings?: boolean;
  impact?: string;
  rollback?: string;
}

export interface Preset {
  id: string;
  name: string;
  description?: string;
  command: string;
  cwd: string;
  category: string;
  icon?: string;
  environment: string;
  confirmation: boolean;
  confirmationMode?: ConfirmationMode;
  dangerous?: boolean;
  pinned?: boolean;
  sortOrder?: number;
  keyboardShortcut?: string;
  persistent: boolean;
  concurrent: boolean;
  /** Variable name in the child → name of the host variable it takes. */
  env: Record<string, string>;
  policy?: ExecutionPolicy;
  /**
   * What the engine derives from the action by its policy rules, sent with
   * every action it answers and not part of the stored record: the risk a run
   * of it gets, and whether its confirmation is the project's name rather
   * than "run". Absent on an action the page made and has not saved yet.
   */
  effectiveRisk?: Risk;
  protected?: boolean;
}

export interface Project {
  id: string;
  name: string;
  path: string;
  description: string;
  technologies: string[];
  packageManager: PackageManager;
  git: GitInfo;
  commands: Preset[];
  suggestions?: Preset[];
  favorite: boolean;
  group: string;
  color: string;
  envFiles: string[];
}

export interface Transition {
  state: RunStatus;
  at: Millis;
}

export interface OutputEvent {
  at: Millis;
  stream: OutputStream;
  text: string;
}

export interface Confirmation {
  at: Millis;
  expiresAt: Millis;
  warningOverrides: string[];
}

export interface PreflightCheck {
  id: string;
  description: string;
  result: CheckResult;
  explanation: string;
  resolution: string;
  durationMs: number;
}

export interface Artifact {
  path: string;
  size: number;
}

export interface Failure {
  category: FailureCategory;
  summary: string;
  evidence: string;
  nextStep: string;
}

export interface ExecutionDetails {
  revision?: number;
  transitions?: Transition[];
  preflight?: PreflightCheck[];
  risk?: Risk | "";
  triggerSource?: string;
  correlationId?: string;
  retryOf?: string | null;
  confirmation?: Confirmation | null;
  failure?: Failure | null;
  signal?: number | null;
  durationMs?: number | null;
  processStartedAt?: Millis | null;
  logReference?: string;
  logTruncated?: boolean;
  outputEvents?: OutputEvent[];
  artifacts?: Artifact[];
}

export interface Run {
  id: string;
  projectId: string;
  projectName: string;
  presetId: string;
  name: string;
  command: string;
  cwd: string;
  category: string;
  environment: string;
  branch: string;
  commit: string;
  startedAt: Millis;
  endedAt?: Millis | null;
  exitCode?: number | null;
  status: RunStatus;
  output: string;
  pid?: number | null;
  ports: number[];
  cpu: number;
  memory: number;
  details?: ExecutionDetails;
  /**
   * Set on runs of a snapshot or refresh, whose `output` and output events
   * were left out (they can be megabytes each); the page loads the run whole
   * when it needs them. Not part of the stored record.
   */
  outputOmitted?: boolean;
  /**
   * On a pushed update: `output` holds only what was added since the run's
   * previous push, from stream offset `outputFrom` (bytes of the run's output
   * since launch) to `outputTo`. On a loaded run, `outputTo` alone: where its
   * output ends, so that the next push can join on.
   */
  outputFrom?: number;
  outputTo?: number;
  /** On a pushed update: `output` is the run's whole retained output. */
  outputWhole?: boolean;
  /**
   * On a pushed update whose printer outpaced the page: `output` holds the
   * newest lines only (at least the 2,000 the drawer shows), not everything
   * added since the previous push.
   */
  outputSkipped?: boolean;
  /** On a pushed update: the line feeds of the retained output before `outputFrom`. */
  outputLinesBefore?: number;
  /**
   * The page's own, while it holds only the newest part of the retained
   * output (after a skipped push): the line feeds of the retained output
   * before what it holds, and those in what it holds.
   */
  outputHiddenLines?: number;
  outputHeldLines?: number;
  /**
   * The page's own: how many UTF-16 units its joins have dropped from the
   * front of `output` since it began holding it, so the drawer cleans only
   * what changed.
   */
  outputStart?: number;
  /** The page's own: the UTF-8 bytes of `output`, kept by its joins so none counts the whole tail. */
  outputBytes?: number;
}

export interface HarborwickStatus {
  installed: boolean;
  berthwatchEnabled: boolean;
  ready: boolean;
  binaryPath: string | null;
  detail: string;
}

/** A stored project row the engine could not read: kept in the store as it is, missing from `projects`. */
export interface UnreadableProject {
  id: string;
  /** The engine's reader's message. */
  reason: string;
}

export interface Snapshot {
  projects: Project[];
  runs: Run[];
  harborwick: HarborwickStatus;
  /** The stored project rows that could not be read; none from an engine that does not name them. */
  unreadableProjects?: readonly UnreadableProject[];
}

/** What every starter of an action hands to the review dialog. */
export interface RunRequest {
  project: Project;
  preset: Preset;
  /** A run of this action to stop before the new one is launched. */
  restart?: Run;
  /** The run this one repeats. */
  retryOf?: string;
}

/** A request as the review dialog hands it on at confirmation. */
export interface ConfirmedRunRequest extends RunRequest {
  prepared: Run;
  warnings: boolean;
  /** The project's name when typed confirmation is needed, otherwise "run". */
  confirmation: string;
}
