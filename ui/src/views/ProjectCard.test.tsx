import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakePageActions, WithPageActions, type FakePageActions } from "../test_page_actions";
import type { Project, Run } from "../records";
import { project as projectFixture, withDefaults } from "../test_fixtures";
import { button, click } from "../test_dom";
import { ProjectCard, type ProjectCardProps } from "./ProjectCard";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Build actions run from the project folder, in a React project with a
// dev server and a deploy.
const { preset } = withDefaults({ cwd: ".", category: "Build" }, {});
const project = (fields: Partial<Project> = {}): Project =>
  projectFixture("p1", {
    name: "Quillmere",
    path: "/home/dev/quillmere",
    technologies: ["React", "TypeScript", "Vite"],
    packageManager: "npm",
    commands: [preset("dev", { category: "Development" }), preset("ship", { category: "Deploy" })],
    group: "",
    ...fields,
  });

let clock = 1_000_000;
function run(presetId: string, fields: Partial<Run> = {}): Run {
  clock -= 1000;
  return {
    id: `r${clock}`,
    projectId: "p1",
    projectName: "Quillmere",
    presetId,
    name: presetId,
    command: `npm run ${presetId}`,
    cwd: ".",
    category: "Development",
    environment: "Local",
    branch: "main",
    commit: "",
    startedAt: clock,
    endedAt: clock + 500,
    exitCode: 0,
    status: "success",
    output: "",
    ports: [],
    cpu: 0,
    memory: 0,
    ...fields,
  };
}

let root: Root | undefined;

async function render(props: Partial<ProjectCardProps> & { project: Project }, change: Partial<FakePageActions> = {}) {
  const actions = fakePageActions(change);
  const host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () =>
    root!.render(
      <WithPageActions actions={actions}>
        <ProjectCard runs={[]} {...props} />
      </WithPageActions>,
    ),
  );
  return { host, ...actions };
}

afterEach(async () => {
  await act(async () => root?.unmount());
  document.body.innerHTML = "";
});

const blocked = { category: "preflight", summary: "Blocked by preflight: package.json is missing", evidence: "", nextStep: "" };

describe("ProjectCard", () => {
  it("restarts the newest running run's action, not the Development one", async () => {
    const p = project({ commands: [preset("dev", { category: "Development" }), preset("watch")] });
    const newer = run("watch", { status: "running", endedAt: null, ports: [5173], memory: 52_428_800, cpu: 3.14 });
    const older = run("dev", { status: "running", endedAt: null });
    const { host, openReview, url } = await render({ project: p, runs: [newer, older] });

    await click(button("Restart", host));
    expect(openReview).toHaveBeenCalledWith({ project: p, preset: p.commands[1], restart: newer });
    expect(host.querySelector(".resource-text")?.textContent).toBe("50 MB · 3.1% CPU");
    await click(button("localhost:5173", host));
    expect(url).toHaveBeenCalledWith("http://localhost:5173");
  });

  it("starts the first Development action without restart, and deploys without restart", async () => {
    const p = project();
    const { host, openReview } = await render({ project: p });
    await click(button("Run", host));
    await click(button("Deploy", host));
    expect(openReview.mock.calls).toEqual([
      [{ project: p, preset: p.commands[0], restart: undefined }],
      [{ project: p, preset: p.commands[1] }],
    ]);
  });

  it("disables Run without a Development action even while another action runs", async () => {
    const p = project({ commands: [preset("watch")] });
    const { host } = await render({
      project: p,
      runs: [run("watch", { status: "running", endedAt: null })],
    });
    expect(button("Restart", host).disabled).toBe(true);
    expect(button("Deploy", host).disabled).toBe(true);
    expect(host.querySelector(".port-label")?.textContent).toBe("Process active");
  });

  it("shows an idle project without runs", async () => {
    const p = project({ technologies: [], git: { ...project().git, branch: "" } });
    const { host } = await render({ project: p });
    expect(host.querySelector(".project-name span")?.textContent).toBe("Local project");
    expect(host.querySelector(".branch")?.textContent).toBe("No repository");
    expect(host.querySelector(".dirty-dot")).toBeNull();
    expect(host.querySelector(".card-info")?.textContent).toBe("No active processesReady when you are");
    expect(button("Logs", host).disabled).toBe(true);
    expect(host.querySelector(".last-deploy")?.textContent).toBe("Local");
  });

  it("shows the newest run's failure and opens its logs", async () => {
    const failed = run("dev", { status: "failed", exitCode: null, category: "" });
    const p = project();
    const { host, showLogs } = await render({ project: p, runs: [failed, run("dev")] });
    expect(host.querySelector("article")?.className).toBe("project-card failed");
    expect(host.querySelector(".status-badge")?.textContent).toBe("Command failed");
    expect(host.querySelector(".failure-label")?.textContent).toBe("dev failed");
    await click(button("View logs", host));
    await click(button("Logs", host));
    expect(showLogs.mock.calls).toEqual([[failed], [failed]]);
  });

  it.each([
    ["an exit code", { exitCode: 2 }, "dev exited with code 2"],
    ["exit code 0 and a failure", { exitCode: 0, details: { failure: blocked } }, "dev exited with code 0"],
    ["no exit code, the failure's summary", { exitCode: null, details: { failure: blocked } }, "Blocked by preflight: package.json is missing"],
  ])("reads a failed run with %s", async (_name, fields, line) => {
    const { host } = await render({ project: project(), runs: [run("dev", { status: "failed", ...fields })] });
    expect(host.querySelector(".failure-label")?.textContent).toBe(line);
  });

  it("toggles the favourite through save and stops the running run", async () => {
    const p = project({ favorite: true });
    const running = run("dev", { status: "running", endedAt: null });
    const save = vi.fn(() => Promise.reject(new Error("store down")));
    const { host, stop } = await render({ project: p, runs: [running] }, { save });
    await click(button("Favorite Quillmere", host));
    expect(save).toHaveBeenCalledWith({ ...p, favorite: false });
    await click(button("Stop Quillmere", host));
    expect(stop).toHaveBeenCalledWith(running);
  });

  it("shows two pinned actions by sort order and lists the rest in the menu", async () => {
    const pins = [
      preset("lint", { pinned: true, sortOrder: 3 }),
      preset("test", { pinned: true, sortOrder: 1, description: "Unit tests" }),
      preset("build", { pinned: true, sortOrder: 2 }),
    ];
    const p = project({ commands: [preset("dev", { category: "Development" }), ...pins] });
    const lintRun = run("lint", { status: "running", endedAt: null });
    const { host, openReview } = await render({ project: p, runs: [lintRun] });

    const shown = host.querySelectorAll<HTMLButtonElement>(".card-pinned-action");
    // Each pinned action shows its icon and its name.
    expect(Array.from(shown, (b) => b.textContent)).toEqual(["test", "build"]);
    expect(Array.from(shown, (b) => b.title)).toEqual(["Unit tests · npm run test", "build · npm run build"]);

    await click(button("More actions for Quillmere", host));
    expect(host.querySelector(".dropdown-divider")).not.toBeNull();
    const listed = host.querySelectorAll<HTMLButtonElement>(".dropdown-action");
    expect(Array.from(listed, (b) => b.textContent)).toEqual(["dev", "lint"]);
    await click(listed[1]);
    expect(openReview).toHaveBeenCalledWith({ project: p, preset: pins[0], restart: lintRun });
    expect(host.querySelector(".dropdown")).toBeNull();
  });

  it("has no divider when every action is shown pinned", async () => {
    const p = project({ commands: [preset("dev", { category: "Development", pinned: true })] });
    const { host } = await render({ project: p });
    await click(button("More actions for Quillmere", host));
    expect(host.querySelector(".dropdown-divider")).toBeNull();
    await click(button("Close actions", host));
    expect(host.querySelector(".dropdown")).toBeNull();
  });

  it("closes the menu and calls the entry's handler", async () => {
    const cases: Array<[string, (s: FakePageActions, p: Project) => void]> = [
      ["Details & commands", (s, p) => expect(s.openProject).toHaveBeenCalledWith(p)],
      ["Manage actions", (s, p) => expect(s.openProject).toHaveBeenCalledWith(p)],
      ["Add action", (s, p) => expect(s.addAction).toHaveBeenCalledWith(p)],
      ["Open in VS Code", (s, p) => expect(s.open).toHaveBeenCalledWith(p, "editor")],
      ["Open terminal here", (s, p) => expect(s.open).toHaveBeenCalledWith(p, "terminal")],
      ["Open repository", (s, p) => expect(s.open).toHaveBeenCalledWith(p, "repository")],
    ];
    for (const [entry, check] of cases) {
      const p = project({ git: { ...project().git, remote: "https://example.com/team/quillmere" } });
      const spies = await render({ project: p });
      await click(button("More actions for Quillmere", spies.host));
      await click(button(entry, spies.host.querySelector(".dropdown")!));
      check(spies, p);
      expect(spies.host.querySelector(".dropdown")).toBeNull();
      await act(async () => root?.unmount());
      document.body.innerHTML = "";
    }
  });

  it("offers to open the repository only where origin has a web address", async () => {
    for (const [remote, offered] of [["https://example.com/team/quillmere", true], ["", false]] as const) {
      const { host } = await render({ project: project({ git: { ...project().git, remote } }) });
      await click(button("More actions for Quillmere", host));
      const entries = Array.from(host.querySelectorAll(".dropdown button"), (b) => b.textContent);
      expect(entries.includes("Open repository")).toBe(offered);
      await act(async () => root?.unmount());
      document.body.innerHTML = "";
    }
  });

  it("shows the deploy age only when the newest deploy succeeded", async () => {
    const now = Date.now();
    const ok = run("ship", { category: "Deploy", startedAt: now - 7_300_000, endedAt: now - 7_200_000 });
    const { host } = await render({ project: project(), runs: [ok] });
    expect(host.querySelector(".last-deploy")?.textContent).toBe("Deployed 2h ago");
    await act(async () => root?.unmount());

    const failed = run("ship", { category: "Deploy", status: "failed" });
    const again = await render({ project: project(), runs: [failed, ok] });
    expect(again.host.querySelector(".last-deploy")?.textContent).toBe("Local");
  });
});
