import { describe, expect, it } from "vitest";
import type { GitInfo, Project, Snapshot } from "../records";
import { projectWithDefaults } from "../records/defaults";
import { INITIAL_RUN_DATA, withProjectGit } from "./state";

const git = (branch: string, changes = 0): GitInfo => ({
  branch,
  commit: "c0ffee",
  message: "First",
  remote: "",
  changes,
  ahead: 0,
  behind: 0,
});

const listed = (id: string, branch: string): Project => ({
  ...projectWithDefaults({ id, name: id, path: `/code/${id}` }),
  git: git(branch),
});

describe("a pushed git state", () => {
  const state: Snapshot = { ...INITIAL_RUN_DATA, projects: [listed("p1", "main"), listed("p2", "main")] };

  it("replaces the git state of its project alone", () => {
    const next = withProjectGit(state, "p2", git("feature", 3));
    expect(next.projects.map((p) => [p.id, p.git.branch, p.git.changes])).toEqual([
      ["p1", "main", 0],
      ["p2", "feature", 3],
    ]);
    expect(next.projects[0]).toBe(state.projects[0]);
    expect(next.projects[1]!.name).toBe("p2");
  });

  it("leaves the list as it is for a project it does not hold", () => {
    expect(withProjectGit(state, "gone", git("feature"))).toBe(state);
  });
});
