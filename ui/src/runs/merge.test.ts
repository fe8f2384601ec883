import { describe, expect, it } from "vitest";
import type { Run } from "../records";
import { run } from "./fixtures";
import { isActive, mergeRuns } from "./merge";
import { replacedBy, withSnapshot, INITIAL_RUN_DATA } from "./state";

const listed = (...runs: Run[]) => runs;
const summary = (runs: Run[]) => runs.map((r) => `${r.id}:${r.status}:${r.details?.revision ?? "-"}`);

describe("mergeRuns", () => {
  const cases: Array<[string, Run[], Run[], boolean, string[]]> = [
    ["a newer revision replaces", listed(run("r", { revision: 2 })), [run("r", { revision: 3, output: "x" })], false, ["r:running:3"]],
    ["a lower revision is dropped", listed(run("r", { revision: 5 })), [run("r", { revision: 4 })], false, ["r:running:5"]],
    ["an equal revision replaces", listed(run("r", { revision: 2, cpu: 1 })), [run("r", { revision: 2, status: "success" })], false, ["r:success:2"]],
    ["a finished run is not brought back to life, whatever the revision",
      listed(run("r", { revision: 2, status: "success" })), [run("r", { revision: 9, status: "running" })], false, ["r:success:2"]],
    ["a finished run may be replaced by a newer final copy",
      listed(run("r", { revision: 2, status: "failed" })), [run("r", { revision: 3, status: "interrupted" })], false, ["r:interrupted:3"]],
    ["without details on one side only the first rules apply",
      listed(run("r", { revision: 7 })), [run("r", { details: undefined, status: "success" })], false, ["r:success:-"]],
    ["a launch reply never replaces a listed run",
      listed(run("r", { revision: 4, status: "success" })), [run("r", { revision: 9 })], true, ["r:success:4"]],
    ["a launch reply is added when the run is not listed", [], [run("r", { revision: 2 })], true, ["r:running:2"]],
  ];
  it.each(cases)("%s", (_name, current, incoming, insertOnly, expected) => {
    const before = structuredClone(current);
    expect(summary(mergeRuns(current, incoming, insertOnly))).toEqual(expected);
    expect(current).toEqual(before);
  });

  it("orders by start time, newest first, equal starts in merge order", () => {
    const merged = mergeRuns(
      [run("old", { startedAt: 1 }), run("tie-a", { startedAt: 5 })],
      [run("new", { startedAt: 9 }), run("tie-b", { startedAt: 5 }), run("old", { startedAt: 1, revision: 2 })],
    );
    expect(merged.map((r) => r.id)).toEqual(["new", "tie-a", "tie-b", "old"]);
  });

  it("keeps the 500 newest runs and every active run beyond them", () => {
    const finished = Array.from({ length: 520 }, (_, i) => run(`f${i}`, { status: "success", startedAt: 10_000 + i }));
    const running = Array.from({ length: 3 }, (_, i) => run(`a${i}`, { status: "running", startedAt: i }));
    const merged = mergeRuns([], [...finished, ...running]);
    expect(merged).toHaveLength(503);
    expect(merged.slice(0, 500).every((r) => r.status === "success")).toBe(true);
    expect(merged.at(499)?.id).toBe("f20");
    expect(merged.slice(500).map((r) => r.id)).toEqual(["a2", "a1", "a0"]);
  });
});

describe("sources", () => {
  const harborwick = { installed: true, berthwatchEnabled: true, ready: true, binaryPath: "/bin/hw", detail: "Ready" };

  it("a snapshot replaces projects and companion status but merges runs", () => {
    const state = { ...INITIAL_RUN_DATA, runs: [run("r", { revision: 6 }), run("pushed", { startedAt: 2 })] };
    const next = withSnapshot(state, { projects: [], runs: [run("r", { revision: 5 })], harborwick });
    expect(summary(next.runs)).toEqual(["r:running:6", "pushed:running:1"]);
    expect(next.harborwick).toBe(harborwick);
  });

  it("a retention change replaces the runs without merging", () => {
    const state = { ...INITIAL_RUN_DATA, runs: [run("pruned"), run("r", { revision: 6 })] };
    const next = replacedBy(state, { projects: [], runs: [run("r", { revision: 5 })], harborwick });
    expect(summary(next.runs)).toEqual(["r:running:5"]);
  });
});

it("isActive answers for the five active statuses only", () => {
  const active = ["queued", "preflighting", "awaiting_confirmation", "starting", "running"];
  const others = ["success", "failed", "cancelled", "timed_out", "interrupted", "Running", ""];
  expect([...active, ...others].filter(isActive)).toEqual(active);
});
