import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakePageActions, WithPageActions, type FakePageActions } from "../test_page_actions";
import type { Preset, Project } from "../records";
import { run } from "../runs/fixtures";
import { withDefaults } from "../test_fixtures";
import { button, click, settle } from "../test_dom";
import { ProjectPage, type ProjectPageProps } from "./ProjectPage";

// Build actions run from the project folder, in npm projects.
const { preset, project } = withDefaults({ cwd: ".", category: "Build" }, { packageManager: "npm" });

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | undefined;
let host: HTMLElement;

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
});

async function renderPage(p: Project, change: Partial<ProjectPageProps> = {}) {
  const actions = fakePageActions();
  const bridge = { suggestions: vi.fn(async (): Promise<Preset[]> => []) };
  const props: ProjectPageProps = { project: p, runs: [], bridge, onBack: vi.fn(), ...change };
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  const draw = (next: Partial<ProjectPageProps> = {}) =>
    act(() =>
      root!.render(
        <WithPageActions actions={actions}>
          <ProjectPage {...props} {...next} />
        </WithPageActions>,
      ),
    );
  draw();
  await settle();
  const rerender = async (next: Partial<ProjectPageProps>) => {
    draw(next);
    await settle();
  };
  return { actions, bridge, rerender };
}

async function tab(name: string) {
  const found = Array.from(host.querySelectorAll<HTMLButtonElement>(".page-tabs button")).find(
    (b) => b.textContent?.startsWith(name),
  );
  await click(found!);
}

function rowOf(name: string): HTMLElement {
  const found = Array.from(host.querySelectorAll<HTMLElement>(".project-action-row")).find(
    (row) => row.querySelector("strong")?.firstChild?.textContent === name,
  );
  if (!found) throw new Error(`no row ${name}`);
  return found;
}

// jsdom has no DragEvent; React reads only the type and dataTransfer.
function drag(target: HTMLElement, type: string) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "dataTransfer", {
    value: { effectAllowed: "", dropEffect: "", setData: () => {}, getData: () => "" },
  });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

function type(field: HTMLInputElement | HTMLTextAreaElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value")!.set!;
  act(() => {
    setter.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const savedIds = (actions: FakePageActions, call = 0) =>
  actions.save.mock.calls[call]![0].commands.map((c: Preset) => c.id);

// Stored in the reverse of the order shown, as before the native side renumbers.
const five = project("p1", {
  name: "Atlas",
  commands: ["e", "d", "c", "b", "a"].map((id, index) => preset(id, { name: id.toUpperCase(), sortOrder: 4 - index })),
});

describe("the project page", () => {
  it("opens on Actions, listing the actions in sorted order by category", async () => {
    await renderPage(
      project("p1", {
        commands: [preset("t", { category: "Test", sortOrder: 2 }), preset("b", { sortOrder: 0 }), preset("x", { category: "", sortOrder: 1 })],
      }),
    );
    expect(host.querySelector(".page-tabs .active")?.textContent).toBe("Actions");
    const groups = Array.from(host.querySelectorAll(".action-group-heading")).map((h) => h.textContent);
    expect(groups).toEqual(["Build 1", "Custom 1", "Test 1"]);
  });

  describe("ordering", () => {
    it("drops a dragged row on another by the order shown, across the stored order", async () => {
      const { actions } = await renderPage(five);
      drag(rowOf("A"), "dragstart");
      const over = drag(rowOf("D"), "dragover");
      expect(over.defaultPrevented).toBe(true);
      drag(rowOf("D"), "drop");
      drag(rowOf("A"), "dragend");
      await settle();
      expect(actions.save).toHaveBeenCalledTimes(1);
      expect(savedIds(actions)).toEqual(["b", "c", "d", "a", "e"]);
      expect(actions.save.mock.calls[0]![0].commands.map((c: Preset) => c.sortOrder)).toEqual([0, 1, 2, 3, 4]);
    });

    it("moves nothing on a drop that no drag of a row started, before or after a drag", async () => {
      const { actions } = await renderPage(five);
      const foreign = drag(rowOf("B"), "drop");
      expect(foreign.defaultPrevented).toBe(true); // never opened by the browser in place of the page
      drag(rowOf("A"), "dragstart");
      drag(rowOf("A"), "dragend"); // let go outside the list
      drag(rowOf("C"), "drop");
      await settle();
      expect(actions.save).not.toHaveBeenCalled();
    });

    it("moves by the buttons, which the first and last rows disable", async () => {
      const { actions } = await renderPage(five);
      expect(button("Move A up").disabled).toBe(true);
      expect(button("Move E down").disabled).toBe(true);
      await click(button("Move B down"));
      expect(savedIds(actions)).toEqual(["a", "c", "b", "d", "e"]);
      await click(button("Move A down"));
      expect(savedIds(actions, 1)).toEqual(["b", "a", "c", "d", "e"]);
    });
  });

  describe("action rows", () => {
    it("pins, deletes at once, duplicates from the menu, and offers Restart while running", async () => {
      const dev = preset("dev", { name: "Dev" });
      const p = project("p1", { commands: [dev, preset("lint", { name: "Lint", pinned: true })] });
      const live = run("r1", { projectId: "p1", presetId: "dev", status: "running" });
      const { actions } = await renderPage(p, { runs: [live] });

      await click(button("Pin Dev"));
      expect(actions.save.mock.calls[0]![0].commands[0].pinned).toBe(true);
      expect(button("Unpin Lint").title).toBe("Unpin action");

      await click(button("Delete Lint"));
      expect(savedIds(actions, 1)).toEqual(["dev"]);

      await click(button("More options for Dev"));
      await click(button("Duplicate"));
      expect(actions.save.mock.calls[2]![0].commands[2].name).toBe("Dev copy");
      expect(host.querySelector(".action-dropdown")).toBeNull();

      const restart = Array.from(rowOf("Dev").querySelectorAll("button")).find((b) => b.textContent?.includes("Restart"))!;
      await click(restart);
      expect(actions.openReview).toHaveBeenCalledWith({ project: p, preset: dev, restart: live });
      const runLint = Array.from(rowOf("Lint").querySelectorAll("button")).find((b) => b.textContent?.trim() === "Run")!;
      await click(runLint);
      expect(actions.openReview).toHaveBeenLastCalledWith({ project: p, preset: p.commands[1], restart: undefined });
    });

    it("shows the risk the engine rated", async () => {
      await renderPage(
        project("p1", {
          commands: [
            preset("d", { name: "Drop", dangerous: true, effectiveRisk: "production_critical" }),
            preset("w", { name: "Wipe", dangerous: true, effectiveRisk: "destructive" }),
          ],
        }),
      );
      expect(rowOf("Drop").textContent).toContain("Risk: production critical · No executions yet");
      expect(rowOf("Wipe").textContent).toContain("Risk: destructive");
      expect(rowOf("Drop").querySelector(".danger-action-label")?.textContent).toBe("DANGEROUS");
    });
  });

  describe("suggestions", () => {
    const build = preset("build", { name: "Build", command: "npm run build" });
    const lint = preset("s-lint", { name: "Lint", command: "npm run lint" });
    const again = preset("s-build", { name: "Build", command: "npm run build" });

    it("are fetched on the Actions tab and merged without the project's own actions", async () => {
      const p = project("p1", { commands: [build], suggestions: [] });
      await renderPage(p, { bridge: { suggestions: vi.fn(async () => [again, lint]) } });
      const names = Array.from(host.querySelectorAll(".suggestion-row strong")).map((s) => s.textContent);
      expect(names).toEqual(["Lint"]);
    });

    it("added, leave the list once the save succeeds, and stay when it fails", async () => {
      const p = project("p1", { commands: [build], suggestions: [lint] });
      const { actions } = await renderPage(p);
      actions.save.mockRejectedValueOnce(new Error("disk full"));
      await click(button("Add"));
      expect(host.querySelectorAll(".suggestion-row")).toHaveLength(1);
      await click(button("Add"));
      const saved = actions.save.mock.calls[1]![0];
      expect(saved.commands.map((c: Preset) => c.id)).toEqual(["build", "s-lint"]);
      expect(saved.suggestions).toEqual([]);
      expect(host.querySelectorAll(".suggestion-row")).toHaveLength(0);
      expect(host.querySelector(".no-suggestions")?.textContent).toBe(
        "No new scripts found. Scripts in scripts/, tools/, and bin/ appear here when available.",
      );
    });

    it("are fetched again after a save of the project, and Scan scripts replaces the list", async () => {
      const p = project("p1", { commands: [build], suggestions: [lint] });
      const fetched = vi.fn(async (): Promise<Preset[]> => []);
      const { rerender } = await renderPage(p, { bridge: { suggestions: fetched } });
      expect(fetched).toHaveBeenCalledTimes(1);
      await rerender({ project: { ...p } }); // same content, new object
      expect(fetched).toHaveBeenCalledTimes(1);
      await rerender({ project: { ...p, commands: [build, lint], suggestions: [] } });
      expect(fetched).toHaveBeenCalledTimes(2);
      fetched.mockResolvedValueOnce([again]);
      await click(button("Scan scripts"));
      expect(Array.from(host.querySelectorAll(".suggestion-row strong")).map((s) => s.textContent)).toEqual(["Build"]);
    });
  });

  it("View history filters to the action; typing switches to a search over all runs", async () => {
    const p = project("p1", { commands: [preset("a", { name: "Alpha" }), preset("b", { name: "Beta" })] });
    const runs = [
      run("r1", { projectId: "p1", presetId: "a", name: "Alpha", status: "success" }),
      run("r2", { projectId: "p1", presetId: "b", name: "Beta", status: "success" }),
      run("r3", { projectId: "other", presetId: "a", name: "Alpha", status: "success" }),
    ];
    await renderPage(p, { runs });
    await click(button("More options for Alpha"));
    await click(button("View history"));
    expect(host.querySelector(".page-tabs .active")?.textContent).toBe("History");
    const names = () => Array.from(host.querySelectorAll(".data-table tbody strong")).map((s) => s.textContent);
    expect(names()).toEqual(["Atlas · Alpha"]);
    const field = host.querySelector<HTMLInputElement>('[aria-label="Search project action history"]')!;
    expect(field.value).toBe("");
    type(field, "b");
    expect(names()).toEqual(["Atlas · Alpha", "Atlas · Beta"]); // "npm run build" holds a b
    type(field, "beta");
    expect(names()).toEqual(["Atlas · Beta"]);
  });

  it("Settings saves trimmed fields with a default group and disables a blank name", async () => {
    const { actions } = await renderPage(project("p1", { name: "Atlas", group: "Core" }));
    await tab("Settings");
    const [name, group] = Array.from(host.querySelectorAll<HTMLInputElement>(".settings-panel input"));
    type(name!, "  Atlas 2 ");
    type(group!, "   ");
    await click(button("Save changes"));
    expect(actions.save.mock.calls[0]![0]).toMatchObject({ name: "Atlas 2", group: "My projects" });
    type(name!, "   ");
    expect(button("Save changes").disabled).toBe(true);
    await click(button("Remove"));
    expect(actions.askRemoval).toHaveBeenCalledTimes(1);
  });

  it("Processes, Git and Overview show what the project has", async () => {
    const p = project("p1", {
      commands: [preset("pull", { name: "Pull", command: "git pull", pinned: true })],
      git: { branch: "", commit: "", message: "", remote: "", changes: 0, ahead: 0, behind: 0 },
    });
    const live = run("r1", { projectId: "p1", status: "running", pid: null, ports: [5173] });
    const { actions } = await renderPage(p, { runs: [live] });
    expect(host.querySelector(".page-tabs .count")?.textContent).toBe("1");

    await tab("Processes");
    expect(host.querySelector(".process-row")?.textContent).toContain("PID demo");
    await click(button(":5173"));
    expect(actions.url).toHaveBeenCalledWith("http://localhost:5173");

    await tab("Git");
    expect(button("Open repository").disabled).toBe(true);
    expect(button("Copy commit SHA").disabled).toBe(true);
    expect(host.querySelector(".git-panel")?.textContent).toContain("No remote configured");
    await click(button("Pull"));
    expect(actions.openReview).toHaveBeenCalledWith({ project: p, preset: p.commands[0] });

    await tab("Overview");
    expect(host.textContent).toContain("Clean working tree");
    await click(button("Add action"));
    expect(actions.addAction).toHaveBeenCalledWith(p);
    expect(host.querySelector(".page-tabs .active")?.textContent).toBe("Actions");
  });

  it("opens the action editor on an action and closes it", async () => {
    await renderPage(project("p1", { commands: [preset("a", { name: "Alpha" })] }));
    await click(button("Edit Alpha"));
    expect(document.querySelector("[role=dialog] h2")?.textContent).toBe("Edit project action");
    await click(button("Close dialog"));
    expect(document.querySelector("[role=dialog]")).toBeNull();
  });
});
