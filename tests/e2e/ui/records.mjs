// Builders for the records the fake bridge answers with, in the shapes the
// native side sends. Every field has a plain default; a test passes the
// fields its assertions depend on.

/** An action (preset) of a project. */
export function preset(id, fields = {}) {
  return {
    id,
    name: id,
    description: "",
    command: `npm run ${id}`,
    cwd: "",
    category: "Development",
    icon: "Play",
    environment: "Local",
    confirmation: false,
    confirmationMode: "",
    dangerous: false,
    pinned: false,
    sortOrder: 0,
    keyboardShortcut: "",
    persistent: false,
    concurrent: false,
    env: {},
    policy: {},
    ...fields,
  };
}

/** A registered project, a Node one under /home/dev unless told. */
export function project(id, name, fields = {}) {
  return {
    id,
    name,
    path: `/home/dev/${id}`,
    description: "",
    technologies: ["Node"],
    packageManager: "npm",
    git: { branch: "main", commit: "abc1234", message: "", remote: "", changes: 0, ahead: 0, behind: 0 },
    commands: [],
    suggestions: [],
    favorite: false,
    group: "Core",
    color: "blue",
    envFiles: [],
    ...fields,
  };
}

/** A run that ended well a second after it started, or one still running, by `status`. */
export function run(id, fields = {}) {
  const startedAt = fields.startedAt ?? Date.now() - 60_000;
  const running = fields.status === "running";
  return {
    id,
    projectId: "p1",
    projectName: "Quillmere",
    presetId: "a1",
    name: "Build",
    command: "npm run build",
    cwd: "/home/dev/p1",
    category: "Build",
    environment: "Local",
    branch: "main",
    commit: "abc1234",
    startedAt,
    endedAt: running ? null : startedAt + 1000,
    exitCode: running ? null : 0,
    status: "success",
    output: "",
    pid: running ? 4242 : null,
    ports: [],
    cpu: 0,
    memory: 0,
    details: { revision: 1 },
    ...fields,
  };
}
