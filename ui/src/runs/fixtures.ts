// Small runs for the tests of the run list.
import type { Run, RunStatus } from "../records";

export function run(id: string, fields: Partial<Run> & { revision?: number } = {}): Run {
  const { revision, ...rest } = fields;
  return {
    id,
    projectId: "p1",
    projectName: "Atlas",
    presetId: "a1",
    name: "Build",
    command: "npm run build",
    cwd: "/code/atlas",
    category: "Build",
    environment: "Local",
    branch: "main",
    commit: "",
    startedAt: 1_000,
    endedAt: null,
    exitCode: null,
    status: "running" as RunStatus,
    output: "",
    pid: null,
    ports: [],
    cpu: 0,
    memory: 0,
    details: { revision: revision ?? 1 },
    ...rest,
  };
}
