import { describe, expect, it } from "vitest";
import type { Project, Run } from "../records";
import { run } from "./fixtures";
import { projectStatus } from "./running";
import { projectRuns } from "./project_runs";

// Runs of three projects interleaved, newest first, in every status.
const statuses: Run["status"][] = ["failed", "running", "success", "timed_out", "awaiting_confirmation", "failed"];
const list = Array.from({ length: 30 }, (_, i) =>
  run(`r${i}`, { projectId: `p${(i * 7) % 4}`, status: statuses[(i * 5) % statuses.length] }),
);

describe("projectRuns", () => {
  it("gives each project's runs in list order and no others", () => {
    const index = projectRuns(list);
    for (const id of ["p0", "p1", "p2", "p3"]) {
      expect(index.runsOf(id)).toEqual(list.filter((r) => r.projectId === id));
    }
    expect(index.runsOf("elsewhere")).toEqual([]);
  });

  it("gives every project the status projectStatus gives it, over every prefix of the list", () => {
    for (let length = 0; length <= list.length; length++) {
      const runs = list.slice(0, length);
      const index = projectRuns(runs);
      for (const id of ["p0", "p1", "p2", "p3", "none"]) {
        expect([length, id, index.statusOf(id)]).toEqual([length, id, projectStatus({ id } as Project, runs)]);
      }
    }
  });

  it("keeps the arrays of projects whose runs did not change, and only those", () => {
    const before = projectRuns(list);
    const changed = { ...list[0]!, status: "success" as const };
    const after = projectRuns([changed, ...list.slice(1)], before);
    expect(after.runsOf(changed.projectId)).not.toBe(before.runsOf(changed.projectId));
    expect(after.runsOf(changed.projectId)[0]).toBe(changed);
    for (const id of ["p0", "p1", "p2", "p3"].filter((id) => id !== changed.projectId)) {
      expect(after.runsOf(id)).toBe(before.runsOf(id));
    }
  });
});
