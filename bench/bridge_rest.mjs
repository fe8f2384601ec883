// The git refresh at rest through the headless bridge, before and after in
// one run: the same folders registered in two bridges, one built from an
// earlier tree (BEFORE) and this one (AFTER). The folders: 30 plain ones (a
// package.json and a src/ folder, outside any repository), 10 repositories
// each with a tracked tree of 3 folders and an ignored node_modules of 2,000
// folders, a repository's subfolder registered as its own project, two
// linked worktrees and a repository with a submodule.
// For each bridge, once the first automatic refresh has read every project
// and a second one has settled: over ROUNDS automatic refreshes, the git
// processes started (a counting stand-in first on PATH) and the CPU seconds
// of the bridge and every git it ran (/proc, children waited for), per
// refresh; the kernel watches it holds (the inotify descriptors' entries in
// /proc/PID/fdinfo), in all and per git project. Then, for the bridge that
// pushes changes: an edit of a tracked file, a commit and a checkout, each
// timed until its "project-git" event, with no refresh asked; 10,000 files
// written in an ignored node_modules (git processes started before the next
// automatic refresh answers, and by it); and a burst of writes to a tracked
// file over 6 s (the git processes and pushes it cost).
//
//   node bench/bridge_rest.mjs --before BRIDGE --after BRIDGE [--rounds N]
// bench/bridge_rest.sh builds the earlier tree's bridge and runs this.
import { spawn, execFileSync } from "node:child_process";
import { createInterface } from "node:readline";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const before = option("--before");
const after = option("--after", "build/torvane-bridge");
const rounds = Number(option("--rounds", "5"));
const TICK = 100; // clock ticks a second (sysconf(_SC_CLK_TCK) on Linux)

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "torvane-bridge-rest-"));
process.on("exit", () => fs.rmSync(scratch, { recursive: true, force: true }));
const code = path.join(scratch, "code");
const gitEnv = {
  ...process.env,
  GIT_CONFIG_GLOBAL: "/dev/null",
  GIT_CONFIG_NOSYSTEM: "1",
  GIT_AUTHOR_NAME: "Bench",
  GIT_AUTHOR_EMAIL: "bench@example.invalid",
  GIT_COMMITTER_NAME: "Bench",
  GIT_COMMITTER_EMAIL: "bench@example.invalid",
};
const git = (cwd, ...rest) => execFileSync("/usr/bin/git", rest, { cwd, env: gitEnv, stdio: "ignore" });
const write = (file, text) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
};

// --- the folders ---
const projects = [];
const add = (id, folder, kind) => projects.push({ id, folder, kind });
for (let i = 0; i < 30; i++) {
  const folder = path.join(code, `plain-${i}`);
  write(path.join(folder, "package.json"), '{"scripts":{"dev":"vite"}}\n');
  write(path.join(folder, "src", "index.js"), "export {};\n");
  add(`plain-${i}`, folder, "plain");
}
const repos = [];
for (let r = 0; r < 10; r++) {
  const folder = path.join(code, `repo-${r}`);
  write(path.join(folder, ".gitignore"), "node_modules/\n");
  write(path.join(folder, "package.json"), '{"scripts":{"build":"tsc"}}\n');
  write(path.join(folder, "src", "app", "main.ts"), "export {};\n");
  write(path.join(folder, "src", "lib", "util.ts"), "export {};\n");
  git(folder, "init", "-q", "-b", "main");
  git(folder, "add", "-A");
  git(folder, "commit", "-q", "-m", "start");
  git(folder, "branch", "other");
  for (let p = 0; p < 200; p++) {
    for (let d = 0; d < 10; d++) fs.mkdirSync(path.join(folder, "node_modules", `pkg-${p}`, `d${d}`), { recursive: true });
  }
  repos.push(folder);
  add(`repo-${r}`, folder, "git");
}
add("repo-0-src", path.join(repos[0], "src"), "git");
for (const [n, r] of [[0, 1], [1, 2]]) {
  const folder = path.join(code, `worktree-${n}`);
  git(repos[r], "worktree", "add", "-q", "-b", `wt-${n}`, folder);
  add(`worktree-${n}`, folder, "git");
}
{
  const library = path.join(code, "library");
  write(path.join(library, "lib.c"), "int f(void) { return 1; }\n");
  git(library, "init", "-q", "-b", "main");
  git(library, "add", "-A");
  git(library, "commit", "-q", "-m", "lib");
  const superproject = path.join(code, "super");
  write(path.join(superproject, "README.md"), "super\n");
  git(superproject, "init", "-q", "-b", "main");
  git(superproject, "add", "-A");
  git(superproject, "commit", "-q", "-m", "start");
  git(superproject, "-c", "protocol.file.allow=always", "submodule", "add", "-q", library, "vendor/library");
  git(superproject, "commit", "-q", "-m", "submodule");
  add("super", superproject, "git");
}
const gitProjects = projects.filter((p) => p.kind === "git").length;

// --- one bridge ---
class Bridge {
  constructor(program, label) {
    this.label = label;
    this.home = path.join(scratch, label);
    fs.mkdirSync(path.join(this.home, "bin"), { recursive: true });
    this.count = path.join(this.home, "gits");
    fs.writeFileSync(path.join(this.home, "bin", "git"), `#!/bin/sh\necho started >> '${this.count}'\nexec /usr/bin/git "$@"\n`, {
      mode: 0o700,
    });
    this.child = spawn(program, ["--data-dir", path.join(this.home, "data")], {
      env: { ...gitEnv, PATH: `${path.join(this.home, "bin")}:${process.env.PATH}`, SHELL: "/bin/sh" },
      stdio: ["pipe", "pipe", "pipe"],
    });
    this.stderr = "";
    this.child.stderr.on("data", (d) => (this.stderr += d));
    this.next = 1;
    this.waiting = new Map();
    this.pushes = [];
    this.pushWaiters = [];
    createInterface({ input: this.child.stdout }).on("line", (line) => {
      const message = JSON.parse(line);
      if (message.event === "project-git") {
        const at = performance.now();
        this.pushes.push({ at, payload: message.payload });
        for (const w of this.pushWaiters.splice(0)) w();
      } else if (message.id !== undefined && this.waiting.has(message.id)) {
        this.waiting.get(message.id)(message);
        this.waiting.delete(message.id);
      }
    });
  }
  call(command, commandArgs = {}) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, (m) => (m.ok ? resolve(m.value) : reject(new Error(`${command}: ${m.error}`))));
      this.child.stdin.write(JSON.stringify({ id, command, args: commandArgs }) + "\n");
    });
  }
  // The first push after `from` that satisfies `accept`; rejects after a minute.
  async pushed(from, accept) {
    const limit = performance.now() + 60000;
    for (;;) {
      const found = this.pushes.find((p) => p.at >= from && accept(p.payload));
      if (found) return found;
      if (performance.now() > limit) throw new Error(`${this.label}: no push came`);
      await new Promise((resolve) => {
        this.pushWaiters.push(resolve);
        setTimeout(resolve, 1000);
      });
    }
  }
  gits() {
    try {
      return fs.readFileSync(this.count, "utf8").split("\n").filter(Boolean).length;
    } catch {
      return 0;
    }
  }
  cpuSeconds() {
    const stat = fs.readFileSync(`/proc/${this.child.pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    // utime, stime, cutime, cstime: fields 14 to 17 of the whole line
    return fields.slice(11, 15).reduce((sum, f) => sum + Number(f), 0) / TICK;
  }
  watches() {
    let total = 0;
    const fds = `/proc/${this.child.pid}/fdinfo`;
    for (const fd of fs.readdirSync(fds)) {
      let info = "";
      try {
        info = fs.readFileSync(path.join(fds, fd), "utf8");
      } catch {
        continue;
      }
      total += info.split("\n").filter((l) => l.startsWith("inotify wd:")).length;
    }
    return total;
  }
  async end() {
    this.child.stdin.end();
    await new Promise((resolve) => this.child.on("exit", resolve));
  }
}

const automatic = { automatic: true };
const pad = (text, width) => String(text).padEnd(width);

async function atRest(program, label) {
  const bridge = new Bridge(program, label);
  for (const p of projects) {
    const detected = await bridge.call("detect_project", { path: p.folder });
    await bridge.call("save_project", { project: { ...detected, id: p.id, name: p.id } });
  }
  await bridge.call("refresh_projects", automatic); // reads every project, sets the watches
  await bridge.call("refresh_projects", automatic); // settles
  const gits0 = bridge.gits();
  const cpu0 = bridge.cpuSeconds();
  for (let i = 0; i < rounds; i++) await bridge.call("refresh_projects", automatic);
  const figures = {
    gits: (bridge.gits() - gits0) / rounds,
    cpu: (bridge.cpuSeconds() - cpu0) / rounds,
    watches: bridge.watches(),
  };
  // The explicit Refresh of one plain folder alone: how many git processes.
  const explicitGits0 = bridge.gits();
  await bridge.call("refresh_projects");
  figures.explicit = bridge.gits() - explicitGits0;
  return { bridge, figures };
}

async function pushes(bridge) {
  const repo = repos[3];
  const lines = [];
  const timed = async (what, change, accept) => {
    const from = performance.now();
    change();
    const push = await bridge.pushed(from, (p) => p.projectId === "repo-3" && accept(p.git));
    lines.push(`  ${pad(what, 44)} pushed after ${((push.at - from) / 1000).toFixed(2)} s (goal <= 3 s)`);
    return push.at - from;
  };
  const took = [];
  took.push(await timed("an edit of a tracked file", () => write(path.join(repo, "src", "app", "main.ts"), "edit\n"), (g) => g.changes === 1));
  took.push(await timed("a commit", () => git(repo, "commit", "-q", "-a", "-m", "edited"), (g) => g.message === "edited" && g.changes === 0));
  took.push(await timed("a checkout", () => git(repo, "checkout", "-q", "other"), (g) => g.branch === "other"));

  // A build of 10,000 files where git ignores them.
  await new Promise((resolve) => setTimeout(resolve, 2500)); // the last push's spacing
  await bridge.call("refresh_projects", automatic);
  const quiet = bridge.gits();
  for (let p = 0; p < 50; p++) {
    for (let f = 0; f < 200; f++) write(path.join(repo, "node_modules", `pkg-${p}`, "dist", `chunk-${f}.js`), "x");
  }
  await bridge.call("refresh_projects", automatic);
  const buildGits = bridge.gits() - quiet;
  lines.push(`  ${pad("10,000 files written in node_modules", 44)} ${buildGits} git processes by the next automatic refresh (goal 0)`);
  await new Promise((resolve) => setTimeout(resolve, 2500)); // whatever the follower would do
  const afterFollow = bridge.gits() - quiet;
  lines.push(`  ${pad("  and 2.5 s later", 44)} ${afterFollow} git processes in all`);

  // A burst: a tracked file written every 100 ms for 6 s.
  const burstFrom = performance.now();
  const burstGits = bridge.gits();
  for (let i = 0; i < 60; i++) {
    write(path.join(repo, "src", "lib", "util.ts"), `burst ${i}\n`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await new Promise((resolve) => setTimeout(resolve, 3500)); // the last probe's turn
  const burstPushes = bridge.pushes.filter((p) => p.at >= burstFrom && p.payload.projectId === "repo-3").length;
  lines.push(
    `  ${pad("a burst of 60 writes over 6 s", 44)} ${bridge.gits() - burstGits} git processes, ${burstPushes} push(es) (at most one probe per 2 s)`,
  );
  return { lines, ok: Math.max(...took) <= 3000 && buildGits === 0 && afterFollow === 0 };
}

const results = [];
for (const [program, label] of [
  [before, "before"],
  [after, "after"],
]) {
  if (!program) continue;
  const { bridge, figures } = await atRest(program, label);
  results.push({ label, bridge, figures });
}
console.log(
  `bridge at rest: ${projects.length} projects (30 plain, ${gitProjects} in repositories: 10 with an ignored 2,000-folder node_modules, a subfolder, 2 linked worktrees, 1 with a submodule); ${rounds} automatic refreshes each after the first two`,
);
for (const { label, figures } of results) {
  console.log(
    `  ${pad(label, 7)} per automatic refresh: ${pad(figures.gits.toFixed(1), 6)} git processes, ${figures.cpu.toFixed(3)} CPU-s; ` +
      `${figures.watches} kernel watches (${(figures.watches / gitProjects).toFixed(1)} per git project); explicit Refresh: ${figures.explicit} git processes`,
  );
}
const last = results.at(-1);
if (results.length === 2) {
  const [b, a] = results.map((r) => r.figures);
  console.log(
    `  after / before: git processes ${a.gits}/${b.gits}, CPU ${(a.cpu / Math.max(b.cpu, 0.001)).toFixed(3)}x, watches ${(a.watches / Math.max(b.watches, 1)).toFixed(4)}x`,
  );
}
const goals = last.figures.gits === 0 && last.figures.cpu <= 0.02 && last.figures.watches / gitProjects <= 40;
console.log(`  goals (0 processes, <= 0.02 CPU-s, <= 40 watches per repository): ${goals ? "met" : "NOT MET"}`);
for (const { bridge } of results.slice(0, -1)) await bridge.end();
console.log("changes pushed (after):");
const pushed = await pushes(last.bridge);
for (const line of pushed.lines) console.log(line);
console.log(`  goals: ${pushed.ok ? "met" : "NOT MET"}`);
await last.bridge.end();
process.exit(goals && pushed.ok ? 0 : 1);
