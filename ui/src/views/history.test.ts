import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { changeRetention } from "../runs/launch";
import type { Run, Snapshot } from "../records";
import { run } from "../runs/fixtures";
import { preset, project } from "../test_fixtures";
import {
  actionTypes,
  dayEnd,
  dayStart,
  deploymentSummary,
  filterRuns,
  historyRuns,
  INITIAL_HISTORY_FILTERS,
  retentionOptions,
  sortRuns,
  type HistoryQuery,
} from "./history";

const query = (change: Partial<HistoryQuery> = {}, filters = {}): HistoryQuery => ({
  view: "Runs",
  filters: { ...INITIAL_HISTORY_FILTERS, ...filters },
  statusFilter: "all",
  wendle: "All projects",
  search: "",
  ...change,
});

const projects = [project("atlas", { group: "Core" }), project("borealis", { group: "Labs" })];
const runs: Run[] = [
  run("r4", {
    projectId: "gone",
    projectName: "Gone",
    category: "Build",
    status: "success",
    details: { revision: 1, triggerSource: "schedule" },
  }),
  run("r3", { projectId: "borealis", projectName: "Borealis", category: "Deploy", status: "failed", environment: "Production" }),
  run("r2", { projectId: "atlas", projectName: "Atlas", category: "Deploy", status: "success", output: "Listening on port 3000" }),
  run("r1", { projectId: "atlas", projectName: "Atlas", category: "Test", status: "running", branch: "feature/login" }),
];

describe("the history filters", () => {
  it.each([
    ["nothing set", query(), ["r4", "r3", "r2", "r1"]],
    ["Deployments keeps Deploy runs", query({ view: "Deployments" }), ["r3", "r2"]],
    ["project", query({}, { project: "atlas" }), ["r2", "r1"]],
    ["action type", query({}, { actionType: "Test" }), ["r1"]],
    ["trigger manual takes runs without one", query({}, { trigger: "manual" }), ["r3", "r2", "r1"]],
    ["status", query({ statusFilter: "failed" }), ["r3"]],
    ["status stopped matches no run", query({ statusFilter: "stopped" }), []],
    ["wendle drops runs of removed projects", query({ wendle: "Core" }), ["r2", "r1"]],
    ["search a word of the output", query({ search: "PORT 3000" }), ["r2"]],
    ["search the branch", query({ search: "feature/" }), ["r1"]],
    ["search the environment", query({ search: "production" }), ["r3"]],
    ["search the project name", query({ search: "gone" }), ["r4"]],
  ])("%s", (_, q, ids) => {
    expect(filterRuns(runs, projects, q).map((r) => r.id)).toEqual(ids);
  });

  it("offers the distinct action types in list order", () => {
    expect(actionTypes(runs)).toEqual(["Build", "Deploy", "Test"]);
  });
});

// The date bounds are local days: read as UTC, "2024-05-10" would start the
// day at 20:00 the evening before in New York and at 09:00 in Tokyo.
describe.each(["America/New_York", "Asia/Tokyo", "UTC"])("the date bounds in %s", (zone) => {
  beforeAll(() => {
    vi.stubEnv("TZ", zone);
  });
  afterAll(() => {
    vi.unstubAllEnvs();
  });

  const at = (...parts: [number, number, number, number, number, number, number]) =>
    run(`at${parts.join("-")}`, { startedAt: new Date(...parts).getTime() });

  it("are local midnight and the day's last millisecond", () => {
    expect(dayStart("2024-05-10")).toBe(new Date(2024, 4, 10).getTime());
    expect(dayEnd("2024-05-10")).toBe(new Date(2024, 4, 10, 23, 59, 59, 999).getTime());
  });

  it("include the end day's last millisecond and nothing after it", () => {
    const last = at(2024, 4, 10, 23, 59, 59, 999);
    const next = at(2024, 4, 11, 0, 0, 0, 0);
    const kept = filterRuns([next, last], [], query({}, { endDate: "2024-05-10" }));
    expect(kept).toEqual([last]);
  });

  it("show one local day when start and end are the same", () => {
    const before = at(2024, 4, 9, 23, 59, 59, 999);
    const first = at(2024, 4, 10, 0, 0, 0, 0);
    const late = at(2024, 4, 10, 23, 0, 0, 0);
    const after = at(2024, 4, 11, 0, 0, 0, 0);
    const kept = filterRuns([after, late, first, before], [], query({}, { startDate: "2024-05-10", endDate: "2024-05-10" }));
    expect(kept).toEqual([late, first]);
  });
});

describe("a date field's text", () => {
  it.each(["", "2024-5-10", "2024-02-30", "tomorrow"])("%j sets no bound", (text) => {
    expect(dayStart(text)).toBeUndefined();
    expect(filterRuns(runs, projects, query({}, { startDate: text, endDate: text }))).toHaveLength(runs.length);
  });

  it("keeps a year below 100 as written", () => {
    expect(new Date(dayStart("0050-01-01")!).getFullYear()).toBe(50);
  });
});

describe("the sort orders", () => {
  const now = 100_000;
  const list = [
    run("mid", { startedAt: 20_000, endedAt: 30_000, status: "success" }),
    run("live", { startedAt: 90_000, endedAt: null }),
    run("first", { startedAt: 10_000, endedAt: 60_000, status: "success" }),
  ];
  it.each([
    ["newest", ["live", "mid", "first"]],
    ["oldest", ["first", "mid", "live"]],
    ["duration", ["first", "mid", "live"]],
  ] as const)("%s", (sort, ids) => {
    expect(sortRuns(list, sort, now).map((r) => r.id)).toEqual(ids);
  });

  it("measures a running run to the clock, so it climbs as time passes", () => {
    expect(sortRuns(list, "duration", 145_000).map((r) => r.id)).toEqual(["live", "first", "mid"]);
  });

  it("sorts after filtering", () => {
    expect(historyRuns(list, [], query({ statusFilter: "success" }, { sort: "oldest" }), now).map((r) => r.id)).toEqual([
      "first",
      "mid",
    ]);
  });
});

describe("the deployment summary", () => {
  it("counts Deploy actions over all projects and successful Deploy runs over all loaded runs", () => {
    const withTargets = [
      project("a", { commands: [preset("ship", { category: "Deploy" }), preset("dev", { category: "Development" })] }),
      project("b", { commands: [preset("prod", { category: "Deploy" }), preset("stage", { category: "Deploy" })] }),
    ];
    expect(deploymentSummary(withTargets, runs)).toEqual({ targets: 3, successful: 1 });
  });
});

describe("the retention selector", () => {
  it("offers the fixed counts, and the one in force when it is none of them", () => {
    expect(retentionOptions(500)).toEqual([50, 100, 500, 1000, 5000]);
    expect(retentionOptions(200)).toEqual([50, 100, 200, 500, 1000, 5000]);
  });
});

describe("changing the retention", () => {
  const snapshot: Snapshot = {
    projects: [],
    runs: [run("kept")],
    harborwick: { installed: false, berthwatchEnabled: false, ready: false, binaryPath: null, detail: "" },
  };
  const effects = (bridge: { retention: (n?: number) => Promise<number>; snapshot: () => Promise<Snapshot> }) => ({
    bridge,
    setRetention: vi.fn(),
    replaceData: vi.fn(),
    notify: vi.fn(),
  });

  it("shows the answered count, replaces the state with a new snapshot and names the count", async () => {
    const bridge = { retention: vi.fn(async (n?: number) => n ?? 500), snapshot: vi.fn(async () => snapshot) };
    const seen = effects(bridge);
    await changeRetention(50, seen);
    expect(bridge.retention).toHaveBeenCalledWith(50);
    expect(seen.setRetention).toHaveBeenCalledWith(50);
    expect(seen.replaceData).toHaveBeenCalledWith(snapshot);
    expect(seen.notify).toHaveBeenCalledWith(
      "Keeping the latest 50 completed executions. Active records are preserved.",
    );
  });

  it.each([
    ["a refused count", () => Promise.reject("Retention must be between 50 and 5000"), "Retention must be between 50 and 5000", false],
    ["a failed snapshot", async () => 100, "Error: store closed", true],
  ])("ends %s in an error notification and keeps the state", async (_, retention, text, setsRetention) => {
    const bridge = { retention, snapshot: () => Promise.reject(new Error("store closed")) };
    const seen = effects(bridge);
    await changeRetention(100, seen);
    expect(seen.replaceData).not.toHaveBeenCalled();
    expect(seen.setRetention).toHaveBeenCalledTimes(setsRetention ? 1 : 0);
    expect(seen.notify).toHaveBeenCalledWith(text, true);
  });
});
