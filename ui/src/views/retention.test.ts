import { describe, expect, it } from "vitest";
import type { Run } from "../records";
import { run } from "../runs/fixtures";
import { RUN_LIST_BOUND } from "../runs/merge";
import { retentionCut } from "./retention";

function runs(finished: number, active = 0): Run[] {
  return [
    ...Array.from({ length: active }, (_, index) => run(`active-${index}`, { status: "running" })),
    ...Array.from({ length: finished }, (_, index) => run(`done-${index}`, { status: index % 2 ? "failed" : "success" })),
  ];
}

describe("retentionCut", () => {
  it.each([
    ["a smaller count than the completed runs", 50, 500, runs(70), { deleted: 20, exact: true }],
    ["active runs, which no prune deletes", 50, 500, runs(70, 30), { deleted: 20, exact: true }],
    ["a count equal to the completed runs", 70, 500, runs(70), null],
    ["a count above the completed runs, below the retention", 100, 500, runs(70), null],
    ["a larger count", 5000, 500, runs(70), null],
    ["only active runs", 50, 500, runs(0, 60), null],
    ["a full list and a smaller count", 500, 1000, runs(RUN_LIST_BOUND), { deleted: 500, exact: false }],
    ["a full list and a larger count", 5000, 1000, runs(RUN_LIST_BOUND), null],
    ["a full list and the retention in force", 1000, 1000, runs(RUN_LIST_BOUND), null],
    ["a list one short of full", 50, 1000, runs(RUN_LIST_BOUND - 1), { deleted: RUN_LIST_BOUND - 51, exact: true }],
  ])("%s", (_case, count, retention, list, cut) => {
    expect(retentionCut(count, retention, list)).toEqual(cut);
  });
});
