import { describe, expect, it } from "vitest";
import { projectWithDefaults, runWithDefaults, snapshotWithDefaults } from "./defaults";

const emptyGit = { branch: "", commit: "", message: "", remote: "", changes: 0, ahead: 0, behind: 0 };
const emptyPolicy = {
  risk: "",
  concurrency: "",
  timeoutSeconds: 0,
  requiredFiles: [],
  requiredTools: [],
  requiredEnv: [],
  expectedArtifacts: [],
  deploymentBranch: "",
  denyWarnings: false,
  impact: "",
  rollback: "",
};

describe("record defaults", () => {
  it("completes a project of only id, name and path, its actions and their policies", () => {
    const project = projectWithDefaults({ id: "p1", name: "Atlas", path: "/code/atlas", commands: [{ id: "a1" }] });
    expect(project).toEqual({
      id: "p1",
      name: "Atlas",
      path: "/code/atlas",
      description: "",
      technologies: [],
      packageManager: "",
      git: emptyGit,
      commands: [
        {
          id: "a1",
          name: "",
          description: "",
          command: "",
          cwd: "",
          category: "",
          icon: "",
          environment: "",
          confirmation: false,
          confirmationMode: "",
          dangerous: false,
          pinned: false,
          sortOrder: 0,
          keyboardShortcut: "",
          persistent: false,
          concurrent: false,
          env: {},
          policy: emptyPolicy,
        },
      ],
      suggestions: [],
      favorite: false,
      group: "",
      color: "",
      envFiles: [],
    });
  });

  it("completes a run of only id and status, leaving its details absent", () => {
    const run = runWithDefaults({ id: "r1", status: "failed" });
    expect(run).toEqual({
      id: "r1",
      projectId: "",
      projectName: "",
      presetId: "",
      name: "",
      command: "",
      cwd: "",
      category: "",
      environment: "",
      branch: "",
      commit: "",
      startedAt: 0,
      endedAt: null,
      exitCode: null,
      status: "failed",
      output: "",
      pid: null,
      ports: [],
      cpu: 0,
      memory: 0,
    });
    expect("details" in run).toBe(false);
    expect("details" in runWithDefaults({ id: "r1", details: null })).toBe(false);
  });

  it("completes the details a run carries, and the records inside them", () => {
    const { details } = runWithDefaults({
      id: "r1",
      details: {
        revision: 4,
        transitions: [{ state: "queued" }],
        preflight: [{ id: "cwd" }],
        confirmation: { at: 5 },
        failure: { summary: "Blocked by preflight" },
        outputEvents: [{ text: "hi" }],
        artifacts: [{ path: "dist" }],
      },
    });
    expect(details).toEqual({
      revision: 4,
      transitions: [{ state: "queued", at: 0 }],
      preflight: [{ id: "cwd", description: "", result: "", explanation: "", resolution: "", durationMs: 0 }],
      risk: "",
      triggerSource: "",
      correlationId: "",
      retryOf: null,
      confirmation: { at: 5, expiresAt: 0, warningOverrides: [] },
      failure: { category: "", summary: "Blocked by preflight", evidence: "", nextStep: "" },
      signal: null,
      durationMs: null,
      processStartedAt: null,
      logReference: "",
      logTruncated: false,
      outputEvents: [{ at: 0, stream: "stdout", text: "hi" }],
      artifacts: [{ path: "dist", size: 0 }],
    });
  });

  it.each([
    ["a list as text", { technologies: "Node" }, { technologies: [] }],
    ["a name as a number", { name: 7 }, { name: "" }],
    ["a flag as text", { favorite: "yes" }, { favorite: false }],
    ["git as a list", { git: ["main"] }, { git: emptyGit }],
    ["env values that are not text", { commands: [{ env: { A: "B", C: 1 } }] }, { commands: [expect.objectContaining({ env: { A: "B" } })] }],
    ["list entries that are not records", { commands: [null, 3, { id: "a1" }] }, { commands: [expect.objectContaining({ id: "a1" })] }],
    ["technologies that are not all text", { technologies: ["Node", null, 4] }, { technologies: ["Node"] }],
  ])("replaces %s by its default", (_name, given, expected) => {
    expect(projectWithDefaults({ id: "p1", ...given })).toMatchObject(expected);
  });

  it.each([
    ["an exit code as text", { exitCode: "1" }, { exitCode: null }],
    ["a non-finite cpu (written as null)", { cpu: null }, { cpu: 0 }],
    ["ports that are not numbers", { ports: [3000, "5173"] }, { ports: [3000] }],
    ["output as null", { output: null }, { output: "" }],
  ])("replaces a run's %s by its default", (_name, given, expected) => {
    expect(runWithDefaults({ id: "r1", ...given })).toMatchObject(expected);
  });

  it("keeps the values it was given and the keys it does not know", () => {
    const given = { id: "r1", status: "running", exitCode: -1, pid: 42, outputLength: 9, details: { revision: 2, extra: true } };
    expect(runWithDefaults(given)).toMatchObject(given);
  });

  it("hands a well-formed record back itself, and copies only the parts it mends", () => {
    const complete = runWithDefaults({ id: "r1", details: { outputEvents: [{ at: 1, stream: "stderr", text: "x" }] } });
    expect(runWithDefaults(complete)).toBe(complete);
    const snapshot = snapshotWithDefaults({ projects: [projectWithDefaults({ id: "p1" })], runs: [complete] });
    expect(snapshotWithDefaults(snapshot)).toBe(snapshot);
    const mended = snapshotWithDefaults({ ...snapshot, runs: [complete, { id: "r2" }] });
    expect(mended.projects).toBe(snapshot.projects);
    expect(mended.runs[0]).toBe(complete);
  });

  it("completes a snapshot's lists and companion status, whatever it is", () => {
    expect(snapshotWithDefaults(null)).toEqual({
      projects: [],
      runs: [],
      harborwick: { installed: false, berthwatchEnabled: false, ready: false, binaryPath: null, detail: "" },
      unreadableProjects: [],
    });
    const snapshot = snapshotWithDefaults({ projects: [{ id: "p1" }, "p2"], runs: [{ id: "r1" }], harborwick: { ready: true } });
    expect(snapshot.projects.map((project) => project.technologies)).toEqual([[]]);
    expect(snapshot.runs[0]!.ports).toEqual([]);
    expect(snapshot.harborwick).toMatchObject({ ready: true, detail: "" });
  });

  it.each([
    ["absent (an older engine)", undefined, []],
    ["named", [{ id: "bp", reason: "missing field `name`" }], [{ id: "bp", reason: "missing field `name`" }]],
    ["cut short or of the wrong kind", [{ id: "bp" }, "bq", { reason: 3 }], [{ id: "bp", reason: "" }, { id: "", reason: "" }]],
    ["not a list", { id: "bp" }, []],
  ])("completes the unreadable projects a snapshot names: %s", (_name, given, expected) => {
    expect(snapshotWithDefaults({ unreadableProjects: given }).unreadableProjects).toEqual(expected);
  });
});
