import { describe, expect, it, vi } from "vitest";
import type { Run } from "../records";
import type { BridgeOperations, ProjectGitChange } from "./operations";
import { withRecordDefaults } from "./with_defaults";

const bareProject = { id: "p1", name: "Atlas", path: "/code/atlas" };
const bareRun = { id: "r1", status: "failed" };

// A client that answers every command with the barest records.
function bareClient(): BridgeOperations & {
  push: (payload: unknown) => void;
  pushGit: (payload: unknown) => void;
} {
  let listener: ((run: Run) => void) | undefined;
  let gitListener: ((change: ProjectGitChange) => void) | undefined;
  const answer = <T,>(value: unknown) => vi.fn(async () => value as T);
  return {
    snapshot: answer({ projects: [bareProject], runs: [bareRun] }),
    refresh: answer({ projects: [bareProject] }),
    pickDirectory: answer("/code"),
    detect: answer(bareProject),
    scan: answer([bareProject, null]),
    suggestions: answer([{ id: "s1" }]),
    save: answer(bareProject),
    remove: answer(null),
    exportLog: answer(undefined),
    retention: answer(500),
    prepare: answer(bareRun),
    run: answer(bareRun),
    stop: answer(null),
    load: answer(bareRun),
    searchOutput: answer(["r1"]),
    subscribe: vi.fn(async (callback: (run: Run) => void) => {
      listener = callback;
      return () => {};
    }),
    subscribeProjectGit: vi.fn(async (callback: (change: ProjectGitChange) => void) => {
      gitListener = callback;
      return () => {};
    }),
    open: answer(null),
    url: answer(null),
    portOwner: answer(""),
    push: (payload) => listener?.(payload as Run),
    pushGit: (payload) => gitListener?.(payload as ProjectGitChange),
  };
}

describe("the bridge client with record defaults", () => {
  it.each<[string, (client: BridgeOperations) => Promise<unknown>, (value: any) => unknown, unknown]>([
    ["snapshot", (c) => c.snapshot(), (s) => [s.projects[0].technologies, s.runs[0].output, s.harborwick.detail], [[], "", ""]],
    ["refresh", (c) => c.refresh(), (s) => [s.projects[0].git.branch, s.runs], ["", []]],
    ["detect", (c) => c.detect("/code/atlas"), (p) => p.commands, []],
    ["scan", (c) => c.scan("/code"), (found) => found.map((p: any) => p.envFiles), [[]]],
    ["suggestions", (c) => c.suggestions("p1"), (found) => found.map((s: any) => s.env), [{}]],
    ["save", (c) => c.save(bareProject as never), (p) => p.technologies, []],
    ["prepare", (c) => c.prepare("p1", "a1"), (r) => r.ports, []],
    ["run", (c) => c.run("r1", "run", false), (r) => r.command, ""],
    ["load", (c) => c.load("r1"), (r) => r.output, ""],
  ])("completes the records of %s", async (_name, call, pick, expected) => {
    const value = await call(withRecordDefaults(bareClient()));
    expect(pick(value)).toEqual(expected);
  });

  it("passes the arguments on unchanged", async () => {
    const client = bareClient();
    const wrapped = withRecordDefaults(client);
    await wrapped.prepare("p1", "a1");
    await wrapped.prepare("p1", "a1", "r0");
    expect(vi.mocked(client.prepare).mock.calls).toEqual([
      ["p1", "a1", undefined],
      ["p1", "a1", "r0"],
    ]);
  });

  it("completes every pushed run and drops payloads that are no record", async () => {
    const client = bareClient();
    const seen: Run[] = [];
    await withRecordDefaults(client).subscribe((run) => seen.push(run));
    client.push(bareRun);
    client.push(null);
    client.push("r2");
    expect(seen).toHaveLength(1);
    expect(seen[0]).toMatchObject({ id: "r1", status: "failed", output: "", ports: [], projectName: "" });
  });

  it("completes every pushed git state and drops payloads that name no project", async () => {
    const client = bareClient();
    const seen: ProjectGitChange[] = [];
    await withRecordDefaults(client).subscribeProjectGit((change) => seen.push(change));
    client.pushGit({ projectId: "p1", git: { branch: "main", changes: 2 } });
    client.pushGit({ projectId: "p2" });
    client.pushGit({ git: { branch: "main" } });
    client.pushGit(null);
    expect(seen).toEqual([
      { projectId: "p1", git: { branch: "main", commit: "", message: "", remote: "", changes: 2, ahead: 0, behind: 0 } },
      { projectId: "p2", git: { branch: "", commit: "", message: "", remote: "", changes: 0, ahead: 0, behind: 0 } },
    ]);
  });

  it("hands failures on unchanged", async () => {
    const client = bareClient();
    client.save = () => Promise.reject("Project not registered");
    await expect(withRecordDefaults(client).save(bareProject as never)).rejects.toBe("Project not registered");
  });
});
