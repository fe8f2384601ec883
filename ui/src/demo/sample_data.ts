// The demo's canned workspace: six projects and seven runs, placed relative
// to the page's load time so that ages and durations read naturally.
import { newAction } from "../records/new_action";
import type { HarborwickStatus, Preset, Project, Run, Snapshot } from "../records";

export const DEMO_HARBORWICK: HarborwickStatus = {
  installed: false,
  berthwatchEnabled: false,
  ready: false,
  binaryPath: null,
  detail: "Harborwick detection is available in the desktop app.",
};

interface SampleProject {
  name: string;
  description: string;
  technologies: string[];
  packageManager: string;
  branch: string;
  commit: string;
  changes: number;
  color: string;
  favorite: boolean;
  dev: string;
  build: string;
  test: string;
}

const PNPM = { dev: "pnpm run dev", build: "pnpm run build", test: "pnpm test" };

const SAMPLE_PROJECTS: SampleProject[] = [
  {
    name: "Quillmere",
    description: "Customer dashboard with live project metrics.",
    technologies: ["Next.js", "TypeScript"],
    packageManager: "pnpm",
    branch: "feat/dashboard",
    commit: "a4e82f1",
    changes: 3,
    color: "blue",
    favorite: true,
    ...PNPM,
  },
  {
    name: "Mossgate",
    description: "Native desktop client for browsing repositories.",
    technologies: ["Rust", "GTK"],
    packageManager: "cargo",
    branch: "main",
    commit: "f32bc7a",
    changes: 0,
    color: "purple",
    favorite: true,
    dev: "cargo run",
    build: "cargo build --release",
    test: "cargo test",
  },
  {
    name: "Harborwick",
    description: "Port conflict inspector for local dev servers.",
    technologies: ["React", "Vite"],
    packageManager: "pnpm",
    branch: "main",
    commit: "b8d91e2",
    changes: 0,
    color: "teal",
    favorite: true,
    ...PNPM,
  },
  {
    name: "Velloran",
    description: "Data ingestion API and scheduled pipelines.",
    technologies: ["Python", "FastAPI"],
    packageManager: "uv",
    branch: "feat/pipeline",
    commit: "9c17ef3",
    changes: 7,
    color: "orange",
    favorite: false,
    ...PNPM,
    dev: "uv run uvicorn app:app --reload",
    test: "uv run pytest",
  },
  {
    name: "Cindral",
    description: "Background job worker and webhook relay.",
    technologies: ["Node.js", "TypeScript"],
    packageManager: "pnpm",
    branch: "main",
    commit: "72abe01",
    changes: 0,
    color: "lime",
    favorite: false,
    ...PNPM,
  },
  {
    name: "Ferncastle",
    description: "Marketing site and content studio.",
    technologies: ["Next.js", "Postgres"],
    packageManager: "pnpm",
    branch: "main",
    commit: "c9ee02a",
    changes: 2,
    color: "pink",
    favorite: false,
    ...PNPM,
  },
];

function sampleActions(i: number, sample: SampleProject, newId: () => string): Preset[] {
  return [
    newAction("Development", sample.dev, "Development", { id: `dev-${i}` }),
    newAction("Build", sample.build, "Build", { id: `build-${i}` }),
    newAction("Tests", sample.test, "Test", { id: `test-${i}` }),
    newAction("Deploy staging", "pnpm run deploy:staging", "Deploy", {
      id: `deploy-${i}`,
      environment: "Staging",
      confirmation: true,
    }),
    newAction("Deploy production", "./scripts/deploy-production.sh", "Deploy", {
      id: newId(),
      environment: "Production",
      confirmation: true,
    }),
    newAction("Pull", "git pull --ff-only", "Maintenance", { id: newId() }),
  ];
}

function sampleProject(i: number, sample: SampleProject, newId: () => string): Project {
  const slug = sample.name.toLowerCase().replace(/ /g, "-");
  return {
    id: `demo-${i}`,
    name: sample.name,
    path: `~/Code/${slug}`,
    description: sample.description,
    technologies: [...sample.technologies],
    // The demo shows stacks beyond the four package.json managers the detector names.
    packageManager: sample.packageManager as Project["packageManager"],
    git: {
      branch: sample.branch,
      commit: sample.commit,
      message: "Refine application workflow",
      remote: `https://github.com/kestrow/${slug}`,
      changes: sample.changes,
      ahead: 0,
      behind: 0,
    },
    commands: sampleActions(i, sample, newId),
    suggestions: [],
    favorite: sample.favorite,
    group: "Kestrow",
    color: sample.color,
    envFiles: [".env.local", ".env.example"],
  };
}

interface SampleRun {
  project: number;
  action: number;
  status: "running" | "failed" | "success";
  age: number;
  ports: number[];
  lines: string[];
}

const SAMPLE_RUNS: SampleRun[] = [
  {
    project: 0,
    action: 0,
    status: "running",
    age: 984_000,
    ports: [3000],
    lines: [
      "$ pnpm run dev",
      "",
      "> quillmere@0.1.0 dev ~/Code/quillmere",
      "> next dev",
      "",
      "  ▲ Next.js 15.1.0",
      "  - Local:        http://localhost:3000",
      "",
      " ✓ Starting...",
      " ✓ Ready in 1.8s",
      " ○ Compiling /dashboard ...",
      " ✓ Compiled /dashboard in 2.4s",
      " GET /dashboard 200 in 2581ms",
      " GET /api/projects 200 in 48ms",
    ],
  },
  {
    project: 1,
    action: 0,
    status: "running",
    age: 1_524_000,
    ports: [],
    lines: [
      "$ cargo run",
      "   Compiling mossgate v0.4.2 (~/Code/mossgate)",
      "    Finished `dev` profile [unoptimized + debuginfo] target(s) in 6.42s",
      "     Running `target/debug/mossgate`",
      "  Watching for repository changes…",
    ],
  },
  {
    project: 2,
    action: 0,
    status: "running",
    age: 780_000,
    ports: [5173],
    lines: [
      "$ pnpm run dev",
      "",
      "> harborwick@0.9.0 dev ~/Code/harborwick",
      "> vite",
      "",
      "  VITE v6.0.5  ready in 412 ms",
      "",
      "  ➜  Local:   http://localhost:5173/",
      "  ➜  Network: use --host to expose",
      "  ➜ Watching for file changes",
    ],
  },
  {
    project: 3,
    action: 1,
    status: "failed",
    age: 360_000,
    ports: [],
    lines: [
      "$ pnpm run build",
      "",
      "[stderr] Build failed: missing environment variable",
      "[stderr] DATABASE_URL is not configured.",
      "",
      "Process exited with code 1.",
    ],
  },
  {
    project: 0,
    action: 3,
    status: "success",
    age: 2_100_000,
    ports: [],
    lines: ["$ pnpm run deploy:staging", "✓ Build complete", "✓ Assets uploaded", "✓ Deployment healthy"],
  },
  {
    project: 1,
    action: 2,
    status: "success",
    age: 2_700_000,
    ports: [],
    lines: ["$ cargo test", "", "running 24 tests", "test result: ok. 24 passed; 0 failed"],
  },
  {
    project: 4,
    action: 1,
    status: "success",
    age: 3_600_000,
    ports: [],
    lines: ["$ pnpm run build", "✓ Build completed in 1.23s"],
  },
];

const MIB = 1_048_576;
// CPU % and MiB of the three sample dev servers, by project index.
const LIVE_FIGURES: Record<number, { cpu: number; memory: number }> = {
  0: { cpu: 1.2, memory: 142 },
  1: { cpu: 0.4, memory: 38 },
  2: { cpu: 0.8, memory: 86 },
};

function sampleRun(sample: SampleRun, projects: Project[], loadTime: number): Run {
  const project = projects[sample.project]!;
  const action = project.commands[sample.action]!;
  const running = sample.status === "running";
  const startedAt = loadTime - sample.age;
  const figures = running ? LIVE_FIGURES[sample.project] : undefined;
  return {
    id: `demo-run-${sample.project}-${sample.action}`,
    projectId: project.id,
    projectName: project.name,
    presetId: action.id,
    name: action.name,
    command: action.command,
    cwd: project.path,
    category: action.category,
    environment: action.environment,
    branch: project.git.branch,
    commit: project.git.commit,
    startedAt,
    endedAt: running ? null : startedAt + 28_000,
    exitCode: running ? null : sample.status === "failed" ? 1 : 0,
    status: sample.status,
    output: ["[demo session — illustrative output]", ...sample.lines].map((line) => `${line}\n`).join(""),
    pid: running ? 18_420 + sample.project : null,
    ports: [...sample.ports],
    cpu: figures?.cpu ?? 0,
    memory: (figures?.memory ?? 0) * MIB,
  };
}

export function sampleState(loadTime: number, newId: () => string): Snapshot {
  const projects = SAMPLE_PROJECTS.map((sample, i) => sampleProject(i, sample, newId));
  return {
    projects,
    runs: SAMPLE_RUNS.map((sample) => sampleRun(sample, projects, loadTime)),
    harborwick: { ...DEMO_HARBORWICK },
  };
}
