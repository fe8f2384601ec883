import { describe, expect, it } from "vitest";
import { run } from "../runs/fixtures";
import { withDefaults } from "../test_fixtures";
import {
  activityLine,
  memoryText,
  miniBlocks,
  portEntries,
  recentDeploys,
  shownProjects,
  statValues,
  statusCounts,
  tableSelection,
  wasLaunched,
  twoDigits,
  wendleNote,
} from "./projects";
import { wendleProjects, wendlesOf } from "../workspace/wendles";
import { projectRuns } from "../runs/project_runs";

// Build actions run from the project folder, in npm projects.
const { preset, project } = withDefaults({ cwd: ".", category: "Build" }, { packageManager: "npm" });

const projects = [
  project("atlas", { technologies: ["React", "Vite"], favorite: true }),
  project("borealis", { path: "/srv/borealis", group: "Labs" }),
  project("cobalt", { technologies: ["Rust"] }),
];
// Newest first: atlas running, borealis failed, cobalt never ran.
const runs = [
  run("r3", { projectId: "atlas", status: "running", ports: [3000, 5173] }),
  run("r2", { projectId: "borealis", status: "failed", exitCode: 1 }),
  run("r1", { projectId: "atlas", status: "success" }),
];

describe("the shown projects", () => {
  const none = { statusFilter: "all", favoritesOnly: false, search: "" };
  it.each([
    ["no filter", none, ["atlas", "borealis", "cobalt"]],
    ["running", { ...none, statusFilter: "running" }, ["atlas"]],
    ["needs attention", { ...none, statusFilter: "failed" }, ["borealis"]],
    ["stopped", { ...none, statusFilter: "stopped" }, ["cobalt"]],
    ["favourites only", { ...none, favoritesOnly: true }, ["atlas"]],
    ["search by path", { ...none, search: "/SRV/" }, ["borealis"]],
    ["search by technology", { ...none, search: "rust" }, ["cobalt"]],
    ["search and status", { ...none, search: "vite", statusFilter: "failed" }, []],
  ])("%s", (_, filters, ids) => {
    expect(shownProjects(projects, projectRuns(runs), filters).map((p) => p.id)).toEqual(ids);
  });

  it("narrows to the selected wendle, whose groups come in project order", () => {
    expect(wendlesOf(projects)).toEqual(["Core", "Labs"]);
    expect(wendleProjects(projects, "Core").map((p) => p.id)).toEqual(["atlas", "cobalt"]);
    expect(wendleProjects(projects, "All projects")).toHaveLength(3);
  });

  it("counts statuses over the wendle's projects, whatever favourites and search do", () => {
    expect(statusCounts(projects, projectRuns(runs))).toEqual({ all: 3, running: 1, stopped: 1, failed: 1 });
    expect(statusCounts(wendleProjects(projects, "Labs"), projectRuns(runs))).toEqual({
      all: 1,
      running: 0,
      stopped: 0,
      failed: 1,
    });
  });
});

describe("the stat cards", () => {
  it.each([
    [0, "across 0 wendles"],
    [1, "across 1 wendle"],
    [2, "across 2 wendles"],
  ])("%i wendles read %s", (count, note) => expect(wendleNote(count)).toBe(note));

  it.each([
    [3, { total: 12, filled: 3, drawn: 12 }],
    [15, { total: 15, filled: 15, drawn: 15 }],
    // More than any card can show: the row cuts them off, so they are not drawn.
    [5000, { total: 5000, filled: 5000, drawn: 64 }],
  ])("%i projects draw their blocks", (count, blocks) => expect(miniBlocks(count)).toEqual(blocks));

  it.each([
    [3, "03"],
    [0, "00"],
    [12, "12"],
  ])("writes %i as %s", (count, text) => expect(twoDigits(count)).toBe(text));

  it.each([
    [1_073_741_824, { value: "1.0", unit: "GB" }],
    [1_073_741_823, { value: "1024", unit: "MB" }],
    [0, { value: "0", unit: "MB" }],
  ])("shows %i bytes of memory", (bytes, text) => expect(memoryText(bytes)).toEqual(text));

  it("counts deployments of the last 24 hours but successes and failures over all", () => {
    const now = 100_000_000;
    const deploys = [
      run("d1", { category: "Deploy", status: "success", startedAt: now - 86_400_001 }),
      run("d2", { category: "Deploy", status: "failed", startedAt: now - 1000 }),
      run("d3", { category: "Deploy", status: "success", startedAt: now - 86_399_999 }),
      run("b1", { category: "Build", status: "success", startedAt: now }),
    ];
    const stats = statValues([], deploys);
    expect(stats).toMatchObject({ deploySuccess: 2, deployFailed: 1 });
    expect(recentDeploys(stats.deployStarts, now)).toBe(2);
  });

  it.each([
    ["a withdrawn review", { status: "cancelled" }, false],
    ["a review awaiting confirmation", { status: "awaiting_confirmation" }, false],
    ["a run stopped after its process started", { status: "cancelled", details: { revision: 3, processStartedAt: 5 } }, true],
    ["a run still starting its process", { status: "starting" }, false],
    ["a successful record without a start time", { status: "success", details: undefined }, true],
    ["a running sample without details", { status: "running", details: undefined }, true],
    ["a failure after its process started", { status: "failed", details: { revision: 4, processStartedAt: 5 } }, true],
  ] as const)("counts %s among the deployments launched: %s", (_, fields, launched) => {
    const deploy = run("d", { category: "Deploy", startedAt: 1_000, ...(fields as object) });
    expect(wasLaunched(deploy)).toBe(launched);
    expect(recentDeploys(statValues([], [deploy]).deployStarts, 2_000)).toBe(launched ? 1 : 0);
  });

  it("sums memory and cpu of running runs only and counts their ports", () => {
    const live = [
      run("a", { status: "running", memory: 100, cpu: 1.25, ports: [3000] }),
      run("b", { status: "running", memory: 50, cpu: 2, ports: [] }),
      run("c", { status: "success", memory: 1000, cpu: 50, ports: [4000] }),
    ];
    expect(statValues([], live)).toMatchObject({ running: 2, memory: 150, cpu: 3.25, ports: 1 });
  });
});

const blocked = { category: "preflight", summary: "Preflight blocked the run", evidence: "", nextStep: "" };

describe("the rail", () => {
  it("gives one port entry per port of each running run, naming its project", () => {
    expect(portEntries(runs).map(({ port, run }) => [port, run.projectId])).toEqual([
      [3000, "atlas"],
      [5173, "atlas"],
    ]);
  });

  it.each([
    [{ status: "running" as const, name: "Build" }, "Development server started"],
    [{ status: "success" as const }, "Build completed successfully"],
    [{ status: "failed" as const, exitCode: 2 }, "Build failed · exit 2"],
    [{ status: "failed" as const, exitCode: 0, details: { failure: blocked } }, "Build failed · exit 0"],
    [{ status: "failed" as const, exitCode: null, details: { failure: blocked } }, "Build failed · Preflight blocked the run"],
    [{ status: "failed" as const, exitCode: null }, "Build failed"],
    [{ status: "timed_out" as const }, "Build timed_out"],
  ])("reads a run %o as %s", (fields, line) => {
    const { name, rest } = activityLine(run("x", fields));
    expect(name + rest).toBe(line);
  });
});

describe("the project table", () => {
  it("restarts the newest running run, whatever its action, with the first Development action", () => {
    const withDev = project("atlas", {
      commands: [preset("build"), preset("dev", { category: "Development" }), preset("dev2", { category: "Development" })],
    });
    const own = [
      run("new", { projectId: "atlas", presetId: "build", status: "running", ports: [4000] }),
      run("old", { projectId: "atlas", presetId: "dev", status: "running", ports: [3000] }),
    ];
    const { running, development, newest } = tableSelection(withDev, own);
    expect(running?.id).toBe("new");
    expect(development?.id).toBe("dev");
    expect(newest?.id).toBe("new");
  });
});
