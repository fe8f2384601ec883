// Everything the page can ask of the native side, answered the same way by
// the desktop bridge and by the browser demo's simulated engine, so that no
// caller tests the mode for its data.
import type { GitInfo, OpenTarget, Preset, Project, Run, Snapshot } from "../records";

export type Unsubscribe = () => void;

/** A project's git state as the engine stored it between refreshes. */
export interface ProjectGitChange {
  projectId: string;
  git: GitInfo;
}

export interface BridgeOperations {
  snapshot(): Promise<Snapshot>;
  /**
   * A snapshot taken after the git state of every project was re-read; an
   * automatic refresh re-reads only the projects whose folders changed since
   * their last full read (the state then is the same).
   */
  refresh(automatic?: boolean): Promise<Snapshot>;
  /** The chosen folder, or null when the picker was cancelled. */
  pickDirectory(current: string): Promise<string | null>;
  /** One candidate, not stored. */
  detect(path: string): Promise<Project>;
  /** Candidates, not stored. */
  scan(path: string): Promise<Project[]>;
  suggestions(projectId: string): Promise<Preset[]>;
  /** The project as normalised and stored. */
  save(project: Project): Promise<Project>;
  remove(projectId: string): Promise<null>;
  /** Completes when the save dialog closes, saved or not. */
  exportLog(run: Run): Promise<void>;
  /** Sets the retention when a count is given; answers the one in force. */
  retention(count?: number): Promise<number>;
  /** The prepared run, "awaiting_confirmation" or "failed" when refused. */
  prepare(projectId: string, presetId: string, retryOf?: string): Promise<Run>;
  /** The run as launched, "running" or "failed" when refused. */
  run(runId: string, confirmation: string, warnings: boolean): Promise<Run>;
  stop(runId: string): Promise<null>;
  /**
   * The run whole, output and events included (a snapshot's runs come
   * without them).
   */
  load(runId: string): Promise<Run>;
  /** The ids of the listed runs whose output contains the text, without regard to case. */
  searchOutput(query: string): Promise<string[]>;
  /** Every pushed run update reaches the callback until unsubscribed. */
  subscribe(callback: (run: Run) => void): Promise<Unsubscribe>;
  /**
   * Every git state pushed between refreshes (the engine saw the project's
   * folder change and read it again) reaches the callback until unsubscribed.
   */
  subscribeProjectGit(callback: (change: ProjectGitChange) => void): Promise<Unsubscribe>;
  open(projectId: string, target: OpenTarget): Promise<null>;
  url(url: string): Promise<null>;
  /** The listener text of the port, possibly empty. */
  portOwner(port: number): Promise<string>;
}

export type BridgeMode = "desktop" | "demo";
