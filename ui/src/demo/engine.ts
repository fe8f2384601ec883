// The simulated engine behind the browser demo: it answers every bridge
// operation from a small state kept in the page and saved to local storage
// after each change. Nothing is executed and nothing leaves the page; the
// operations that need the native side refuse with a message.
import type { BridgeOperations, Unsubscribe } from "../bridge/operations";
import { randomId } from "../records/ids";
import { pageStorage, readStored, writeStored, type KeyValueStorage } from "../page/storage";
import { ACTIVE_STATUSES } from "../records";
import type { ExecutionDetails, OpenTarget, Project, Run, RunStatus, Snapshot } from "../records";
import { runningRunOf } from "../runs/running";
import { plainOutput } from "../text/clean_output";
import { rateAction, withoutRating, withRating } from "./action_rating";
import { sampleState } from "./sample_data";
import { DEMO_STORAGE_KEY, parseStoredState } from "./stored";

export const RETENTION_STORAGE_KEY = "torvane-retention";
const DEFAULT_RETENTION = 500;

const STEP_PREPARED_MS = 700;
const STEP_FINISHED_MS = 1_600;
const REVIEW_WINDOW_MS = 300_000;
const DOWNLOAD_LINK_LIFETIME_MS = 1_000;

const DESKTOP_COMMAND = "./dev run";

/** The next step of every refusal, as the native side writes it. */
export const REFUSAL_NEXT_STEP = "Resolve the reported check, then create a new attempt with Retry.";

export const DEMO_TEXTS = {
  pickDirectory: `The native folder browser is available in the desktop app. Start it with ${DESKTOP_COMMAND} to browse your folders.`,
  detect: `Local project detection is available in the desktop app. Start it with ${DESKTOP_COMMAND} to connect your filesystem.`,
  scan: `Directory scanning requires the desktop app. Start it with ${DESKTOP_COMMAND} to scan your folders.`,
  duplicatePath: "This directory is already registered.",
  removeRunning: "Stop running commands before removing this project.",
  staleReview: "Prepare a new execution review.",
  alreadyRunning: "This command is already running.",
  confirmationMismatch: "Confirmation did not match.",
  unknownProject: "Project not registered",
  unknownAction: "Action is not approved for this project",
  portOwner: "Port inspection requires the desktop app.",
  unknownRun: "Execution log is no longer available (retention may have removed it)",
  open: (target: OpenTarget) => `Opening ${target} requires the desktop app.`,
} as const;

export type DemoStorage = KeyValueStorage;

export interface DemoTimers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface DemoEngineOptions {
  /** Where the state and the retention are kept; null keeps nothing. */
  storage?: DemoStorage | null;
  now?: () => number;
  timers?: DemoTimers;
  newId?: () => string;
  /** The time the sample runs are placed before; defaults to the engine's creation. */
  loadTime?: number;
  openWindow?: (url: string) => void;
}

const ACTIVE: ReadonlySet<RunStatus> = new Set(ACTIVE_STATUSES);

// Looked up at each call so that timers faked after creation still apply.
const globalTimers: DemoTimers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

function openInNewWindow(url: string): void {
  window.open(url, "_blank", "noopener,noreferrer");
}

function copy<T>(value: T): T {
  return structuredClone(value);
}

// The projects as the engine sends them: each action with its rating. The
// state keeps the records alone, whatever the page hands back.
function rated(project: Project): Project {
  return {
    ...project,
    commands: project.commands.map(withRating),
    ...(project.suggestions ? { suggestions: project.suggestions.map(withRating) } : {}),
  };
}

function unrated(project: Project): Project {
  return {
    ...project,
    commands: project.commands.map(withoutRating),
    ...(project.suggestions ? { suggestions: project.suggestions.map(withoutRating) } : {}),
  };
}

function answered(state: Snapshot): Snapshot {
  return copy({ ...state, projects: state.projects.map(rated) });
}

/** The demo answers every bridge operation and can be put back to its sample workspace. */
export interface DemoEngine extends BridgeOperations {
  /** A fresh copy of the sample state, which replaces the demo's own. */
  resetDemo(): Snapshot;
}

export function createDemoEngine(options: DemoEngineOptions = {}): DemoEngine {
  const storage = options.storage === undefined ? pageStorage() : options.storage;
  const now = options.now ?? (() => Date.now());
  const timers = options.timers ?? globalTimers;
  const newId = options.newId ?? (() => randomId());
  const openWindow = options.openWindow ?? openInNewWindow;
  const loadTime = options.loadTime ?? now();

  const listeners = new Set<(run: Run) => void>();
  // At most one timer per run: the next simulated output step of a launch.
  const pendingSteps = new Map<string, unknown>();

  // Storage full or forbidden: the demo then lasts as long as the page.
  const read = (key: string) => readStored(storage, key);
  const write = (key: string, value: string) => writeStored(storage, key, value);

  let state: Snapshot = parseStoredState(read(DEMO_STORAGE_KEY)) ?? sampleState(loadTime, newId);

  function save(): void {
    write(DEMO_STORAGE_KEY, JSON.stringify(state));
  }

  function notify(run: Run): void {
    if (run.details) run.details.revision = (run.details.revision ?? 0) + 1;
    save();
    for (const listener of [...listeners]) listener(copy(run));
  }

  function findRun(runId: string): Run | undefined {
    return state.runs.find((run) => run.id === runId);
  }

  function findProject(projectId: string): Project | undefined {
    return state.projects.find((project) => project.id === projectId);
  }

  function cancelStep(runId: string): void {
    if (!pendingSteps.has(runId)) return;
    timers.clearTimeout(pendingSteps.get(runId));
    pendingSteps.delete(runId);
  }

  function schedule(runId: string, ms: number, step: (run: Run) => void): void {
    cancelStep(runId);
    const handle = timers.setTimeout(() => {
      pendingSteps.delete(runId);
      const run = findRun(runId);
      if (run?.status === "running") step(run);
    }, ms);
    pendingSteps.set(runId, handle);
  }

  function finishStep(persistent: boolean) {
    return (run: Run) => {
      if (persistent) {
        run.output += "[demo] Development session ready. Waiting for changes…\n";
      } else {
        run.output += "[demo] Command completed successfully.\n";
        run.status = "success";
        run.exitCode = 0;
        run.endedAt = now();
      }
      notify(run);
    };
  }

  function prepareStep(persistent: boolean) {
    return (run: Run) => {
      run.output += "[demo] Preparing project…\n[demo] Dependencies checked.\n";
      notify(run);
      schedule(run.id, STEP_FINISHED_MS, finishStep(persistent));
    };
  }

  function downloadText(fileName: string, text: string): void {
    const url = URL.createObjectURL(new Blob([text], { type: "text/plain;charset=utf-8" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = fileName;
    document.body.append(link);
    link.click();
    link.remove();
    timers.setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_LINK_LIFETIME_MS);
  }

  return {
    async snapshot() {
      return answered(state);
    },

    async refresh() {
      return answered(state);
    },

    async pickDirectory() {
      throw new Error(DEMO_TEXTS.pickDirectory);
    },

    async detect() {
      throw new Error(DEMO_TEXTS.detect);
    },

    async scan() {
      throw new Error(DEMO_TEXTS.scan);
    },

    async suggestions(projectId) {
      return copy((findProject(projectId)?.suggestions ?? []).map(withRating));
    },

    async save(project) {
      if (state.projects.some((other) => other.id !== project.id && other.path === project.path)) {
        throw new Error(DEMO_TEXTS.duplicatePath);
      }
      const stored = unrated(copy(project));
      state.projects = [...state.projects.filter((other) => other.id !== project.id), stored];
      save();
      return copy(rated(stored));
    },

    async remove(projectId) {
      if (state.runs.some((run) => run.projectId === projectId && run.status === "running")) {
        throw new Error(DEMO_TEXTS.removeRunning);
      }
      state.projects = state.projects.filter((project) => project.id !== projectId);
      save();
      return null;
    },

    async exportLog(run) {
      downloadText(`torvane-${run.id}.log`, plainOutput(run.output));
    },

    async retention(count) {
      if (count !== undefined) {
        write(RETENTION_STORAGE_KEY, String(count));
        return count;
      }
      const stored = read(RETENTION_STORAGE_KEY);
      return stored !== null && /^\d+$/.test(stored) ? Number(stored) : DEFAULT_RETENTION;
    },

    async prepare(projectId, presetId, retryOf) {
      const project = findProject(projectId);
      if (!project) throw new Error(DEMO_TEXTS.unknownProject);
      const action = project.commands.find((command) => command.id === presetId);
      if (!action) throw new Error(DEMO_TEXTS.unknownAction);
      const at = now();
      const details: ExecutionDetails = {
        revision: 1,
        transitions: [{ state: "awaiting_confirmation", at }],
        preflight: [
          {
            id: "demo",
            description: "Browser simulation",
            result: "skipped",
            explanation: "Desktop checks are simulated; no filesystem or shell access.",
            resolution: "",
            durationMs: 0,
          },
        ],
        risk: rateAction(action).effectiveRisk,
        triggerSource: "manual",
        correlationId: newId(),
        ...(retryOf === undefined ? {} : { retryOf }),
        logReference: "demo",
        logTruncated: false,
        outputEvents: [],
        artifacts: [],
      };
      const run: Run = {
        id: newId(),
        projectId: project.id,
        projectName: project.name,
        presetId: action.id,
        name: action.name,
        command: action.command,
        cwd: action.cwd ? `${project.path}/${action.cwd}` : project.path,
        category: action.category,
        environment: action.environment,
        branch: project.git.branch,
        commit: project.git.commit,
        startedAt: at,
        endedAt: null,
        exitCode: null,
        status: "awaiting_confirmation",
        output: "",
        pid: null,
        ports: [],
        cpu: 0,
        memory: 0,
        details,
      };
      state.runs = [run, ...state.runs];
      notify(run);
      return copy(run);
    },

    async run(runId, confirmation) {
      const run = findRun(runId);
      if (!run || run.status !== "awaiting_confirmation") throw new Error(DEMO_TEXTS.staleReview);
      // As on the native side, a confirmation consumes the review whatever
      // its outcome: a refused one ends the run, or it would wait for ever.
      const refuse = (category: string, message: string): never => {
        const at = now();
        const details = (run.details ??= {});
        run.status = "failed";
        run.endedAt = at;
        details.transitions = [...(details.transitions ?? []), { state: "failed", at }];
        details.failure = { category, summary: message, evidence: message, nextStep: REFUSAL_NEXT_STEP };
        notify(run);
        throw new Error(message);
      };
      const project = findProject(run.projectId);
      if (!project) return refuse("authorization", DEMO_TEXTS.unknownProject);
      const action = project.commands.find((command) => command.id === run.presetId);
      if (!action) return refuse("confirmation_changed", DEMO_TEXTS.unknownAction);
      const busy = runningRunOf(state.runs, run.projectId, run.presetId) !== undefined;
      if (!action.concurrent && busy) return refuse("concurrency", DEMO_TEXTS.alreadyRunning);
      // The demo has no warning checks, so the warnings flag is not consulted.
      const expected = rateAction(action).protected ? project.name : "run";
      if (confirmation !== expected) return refuse("confirmation", DEMO_TEXTS.confirmationMismatch);

      const at = now();
      const details = (run.details ??= {});
      run.status = "running";
      details.processStartedAt = at;
      details.revision = (details.revision ?? 0) + 1;
      details.confirmation = { at, expiresAt: run.startedAt + REVIEW_WINDOW_MS, warningOverrides: [] };
      run.output = `[DEMO] Simulating ${action.name}. No shell command is executed.\n$ ${action.command}\n\n`;
      notify(run);
      schedule(run.id, STEP_PREPARED_MS, prepareStep(action.persistent));
      return copy(run);
    },

    async stop(runId) {
      cancelStep(runId);
      const run = findRun(runId);
      // A stop that arrives after the run ended must not rewrite how it ended.
      if (run && ACTIVE.has(run.status)) {
        run.status = "cancelled";
        run.endedAt = now();
        run.ports = [];
        run.cpu = 0;
        run.memory = 0;
        run.output += "\n[demo] Process stopped.\n";
        notify(run);
      }
      return null;
    },

    // The demo's snapshots carry whole runs; these answer for a page that
    // asks anyway.
    async load(runId) {
      const run = findRun(runId);
      if (!run) throw new Error(DEMO_TEXTS.unknownRun);
      return copy(run);
    },

    async searchOutput(query) {
      const needle = query.toLowerCase();
      return state.runs.filter((run) => run.output.toLowerCase().includes(needle)).map((run) => run.id);
    },

    async subscribe(callback): Promise<Unsubscribe> {
      const listener = (run: Run) => callback(run);
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },

    // The demo's folders never change under it.
    async subscribeProjectGit(): Promise<Unsubscribe> {
      return () => {};
    },

    async open(_projectId, target) {
      throw new Error(DEMO_TEXTS.open(target));
    },

    async url(url) {
      openWindow(url);
      return null;
    },

    async portOwner() {
      return DEMO_TEXTS.portOwner;
    },

    resetDemo() {
      for (const runId of [...pendingSteps.keys()]) cancelStep(runId);
      state = sampleState(loadTime, newId);
      save();
      return answered(state);
    },
  };
}
