// A workspace of awkward names for the accessibility and layout tests: a
// 60-character name without a break, a right-to-left name, and names and
// commands holding direction controls, with the engine replies a review
// needs.
import { emptySnapshot } from "./harness.mjs";
import { preset, project, run } from "./records.mjs";

export const RLO = "\u202E";
export const PDF = "\u202C";
export const LONG_NAME = "Averylongprojectnamewithoutanybreakthatgoesonandonandonxxx60";
export const HEBREW_NAME = "מערכת-הזמנות";
export const DISGUISED_NAME = `invoice${RLO}txt.exe`;
export const DISGUISED_COMMAND = `echo ${RLO}hello${PDF} && ls`;

const LONG_TEXT =
  "Rebuilds every generated artifact of the workspace from scratch, then uploads the result and warms the caches of each region before the switch.";

function actions(prefix) {
  return [
    preset(`${prefix}-dev`, { name: "Dev server", category: "Development", pinned: true, sortOrder: 0 }),
    preset(`${prefix}-build`, { name: "Build", category: "Build", pinned: true, sortOrder: 1, icon: "Hammer" }),
    preset(`${prefix}-lint`, { name: "Lint", category: "Test", pinned: true, sortOrder: 2 }),
    preset(`${prefix}-deploy`, {
      name: "Deploy production",
      category: "Deploy",
      environment: "Production",
      effectiveRisk: "production_critical",
      protected: true,
      icon: "Rocket",
      description: LONG_TEXT,
      policy: { impact: LONG_TEXT, rollback: LONG_TEXT },
    }),
  ];
}

export const projects = [
  project("p1", "Quillmere", { commands: actions("q"), group: "Core" }),
  project("p2", LONG_NAME, { commands: actions("l"), path: `/home/dev/${LONG_NAME}`, technologies: ["Rust"] }),
  project("p3", HEBREW_NAME, { commands: actions("h"), group: "צוות" }),
  project("p4", DISGUISED_NAME, {
    path: `/home/dev/${DISGUISED_NAME}`,
    group: `ops${RLO}dab`,
    commands: [
      preset("d-dev", { name: `serve${RLO}gnp`, command: DISGUISED_COMMAND, pinned: true }),
      ...actions("d").slice(1),
    ],
  }),
];

const owner = (id) => projects.find((candidate) => candidate.id === id);

export const runs = [
  run("r4", {
    projectId: "p4",
    projectName: DISGUISED_NAME,
    presetId: "d-dev",
    name: `serve${RLO}gnp`,
    command: DISGUISED_COMMAND,
    status: "running",
    ports: [5173],
    output: `${RLO}olleh\n`,
  }),
  run("r2", { projectId: "p2", projectName: LONG_NAME, presetId: "l-build", name: "Build", status: "failed", exitCode: 2 }),
  run("r3", { projectId: "p3", projectName: HEBREW_NAME, presetId: "h-build", name: "Build" }),
  run("r1", { projectId: "p1", projectName: "Quillmere", presetId: "q-build", name: "Build" }),
];

/** Replies of an engine that prepares and launches every action of the workspace above. */
export function engineReplies() {
  const prepared = new Map();
  let next = 0;
  return {
    snapshot: { ...emptySnapshot(), projects, runs },
    save_project: ({ project: saved }) => saved,
    port_owner: `node 4242 dev ${DISGUISED_NAME}`,
    suggest_actions: [],
    detect_project: null,
    prepare_execution: ({ projectId, presetId }) => {
      const project = owner(projectId);
      const action = project.commands.find((candidate) => candidate.id === presetId);
      const prepared_ = {
        ...run(`prep-${++next}`, {
          projectId,
          projectName: project.name,
          presetId,
          name: action.name,
          command: action.command,
          category: action.category,
          environment: action.environment,
        }),
        status: "awaiting_confirmation",
        endedAt: null,
        exitCode: null,
        details: {
          revision: 3,
          risk: "caution",
          preflight: [
            { id: "cwd", description: "Working directory", result: "pass", explanation: "It exists.", resolution: "", durationMs: 1 },
          ],
        },
      };
      prepared.set(prepared_.id, prepared_);
      return prepared_;
    },
    run_command: ({ executionId }) => ({ ...prepared.get(executionId), status: "running", pid: 4343 }),
    stop_command: null,
    open_project: null,
  };
}

export const SIZES = [
  { width: 1440, height: 940 },
  { width: 920, height: 650 },
];
