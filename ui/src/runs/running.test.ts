import { describe, expect, it } from "vitest";
import type { Project, Run } from "../records";
import { run } from "./fixtures";
import { projectStatus } from "./running";

describe("projectStatus", () => {
  const project = { id: "p1" } as Project;
  const of = (...statuses: Run["status"][]) => statuses.map((status, i) => run(`r${i}`, { status }));

  it.each([
    ["running when any run is running", of("failed", "running"), "running"],
    ["failed when the newest failed", of("failed", "success"), "failed"],
    ["stopped when the newest timed out", of("timed_out", "failed"), "stopped"],
    ["other active statuses do not count", of("awaiting_confirmation"), "stopped"],
    ["stopped without runs", [], "stopped"],
  ] as const)("%s", (_name, runs, status) => {
    expect(projectStatus(project, runs)).toBe(status);
  });

  it("looks only at the project's own runs", () => {
    expect(projectStatus(project, [run("x", { projectId: "p2", status: "running" })])).toBe("stopped");
  });
});
