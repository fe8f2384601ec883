import { describe, expect, it } from "vitest";
import { run } from "./fixtures";
import { preset, project } from "../test_fixtures";
import { groupRequests, PULL_COMMAND, runsToStop } from "./group_actions";

const ids = (requests: ReturnType<typeof groupRequests>) =>
  requests.map((request) => `${request.project.id}/${request.preset.id}`);

describe("groupRequests", () => {
  const web = project("web", {
    commands: [
      preset("lint", { category: "Test" }),
      preset("dev", { category: "Development" }),
      preset("dev2", { category: "Development" }),
      preset("build", { category: "Build" }),
    ],
  });
  const api = project("api", { commands: [preset("serve", { category: "Development" })] });
  const docs = project("docs", { commands: [preset("build", { category: "Build" })] });

  it("takes each project's first action of the category, in project order", () => {
    expect(ids(groupRequests("Development", [web, api, docs], []))).toEqual(["web/dev", "api/serve"]);
    expect(ids(groupRequests("Build", [web, api, docs], []))).toEqual(["web/build", "docs/build"]);
    expect(groupRequests("Development", [web], [])[0]).toEqual({ project: web, preset: web.commands[1] });
  });

  it("leaves out an action already running in its project unless it may run twice", () => {
    const runs = [run("r1", { projectId: "api", presetId: "serve", status: "running" })];
    expect(ids(groupRequests("Development", [api], runs))).toEqual([]);
    const concurrent = project("api", { commands: [preset("serve", { concurrent: true })] });
    expect(ids(groupRequests("Development", [concurrent], runs))).toEqual(["api/serve"]);
  });

  it("counts only running runs of that action in that project", () => {
    const runs = [
      run("r1", { projectId: "api", presetId: "serve", status: "success" }),
      run("r2", { projectId: "api", presetId: "serve", status: "awaiting_confirmation" }),
      run("r3", { projectId: "web", presetId: "serve", status: "running" }),
      run("r4", { projectId: "api", presetId: "other", status: "running" }),
    ];
    expect(ids(groupRequests("Development", [api], runs))).toEqual(["api/serve"]);
  });

  it("finds the exact pull command under any category and nothing else", () => {
    const repo = project("repo", {
      commands: [
        preset("pull-rebase", { category: "Pull", command: "git pull --rebase" }),
        preset("pull-spaced", { category: "Pull", command: `${PULL_COMMAND} ` }),
        preset("sync", { category: "Maintenance", command: PULL_COMMAND }),
      ],
    });
    const onlyNear = project("near", { commands: [preset("pull", { category: "Pull", command: "git pull" })] });
    expect(ids(groupRequests("Pull", [repo, onlyNear], []))).toEqual(["repo/sync"]);
  });
});

describe("runsToStop", () => {
  it("names the running runs of the wendle's projects only", () => {
    const runs = [
      run("a", { projectId: "web", status: "running" }),
      run("b", { projectId: "web", status: "queued" }),
      run("c", { projectId: "other", status: "running" }),
      run("d", { projectId: "api", status: "running" }),
    ];
    expect(runsToStop([project("web"), project("api")], runs).map((r) => r.id)).toEqual(["a", "d"]);
  });
});
