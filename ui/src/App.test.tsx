import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BridgeOperations } from "./bridge/operations";
import { preset, project } from "./test_fixtures";
import type { ReviewDialogProps } from "./dialogs/ReviewDialog";
import type { OutputDrawerProps } from "./drawer/OutputDrawer";
import type { ProjectPageProps } from "./project/ProjectPage";
import type { PageActions } from "./page/page_actions";
import type { Project, Run, Snapshot } from "./records";
import { run } from "./runs/fixtures";
import { button, click, settle } from "./test_dom";
import type { HistoryViewProps } from "./views/HistoryView";
import type { ProjectsViewProps } from "./views/ProjectsView";
import type { SettingsViewProps } from "./views/SettingsView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Views {
  projects: ProjectsViewProps;
  history: HistoryViewProps;
  settings: SettingsViewProps;
}
type ShownView = { [K in keyof Views]: { kind: K; props: Views[K] } }[keyof Views];

// The views, the drawer and the review dialog are separate components; here
// they only hand their latest props, and the page actions, to the test.
const seen = vi.hoisted(() => ({
  view: undefined as ShownView | undefined,
  actions: undefined as PageActions | undefined,
  /** The project views are drawn as well when this is set. */
  drawn: false,
  review: undefined as ReviewDialogProps | undefined,
  drawer: undefined as OutputDrawerProps | undefined,
  page: undefined as ProjectPageProps | undefined,
  palette: false,
  /** The views or the drawer fail while drawing when this names them. */
  fault: "" as "" | "view" | "drawer",
  /** How many times a view has been drawn. */
  viewDraws: 0,
}));

function sawView(view: ShownView, actions: PageActions) {
  seen.viewDraws += 1;
  seen.view = view;
  seen.actions = actions;
  if (seen.fault === "view") throw new TypeError("Cannot read properties of undefined (reading 'join')");
}

vi.mock("./views/ProjectsView", async (original) => {
  const views = await original<typeof import("./views/ProjectsView")>();
  const { usePageActions } = await import("./page/page_actions");
  return {
    ...views,
    ProjectsView: (props: ProjectsViewProps) => {
      sawView({ kind: "projects", props }, usePageActions());
      return seen.drawn ? views.ProjectsView(props) : null;
    },
  };
});

vi.mock("./views/HistoryView", async () => {
  const { usePageActions } = await import("./page/page_actions");
  return {
    HistoryView: (props: HistoryViewProps) => {
      sawView({ kind: "history", props }, usePageActions());
      return null;
    },
  };
});

vi.mock("./views/SettingsView", async () => {
  const { usePageActions } = await import("./page/page_actions");
  return {
    SettingsView: (props: SettingsViewProps) => {
      sawView({ kind: "settings", props }, usePageActions());
      return null;
    },
  };
});

vi.mock("./project/ProjectPage", async (original) => {
  const page = await original<typeof import("./project/ProjectPage")>();
  return {
    ...page,
    ProjectPage: (props: ProjectPageProps) => {
      seen.page = props;
      return page.ProjectPage(props);
    },
  };
});

vi.mock("./dialogs/ReviewDialog", () => ({
  ReviewDialog: (props: ReviewDialogProps) => {
    seen.review = props;
    return null;
  },
}));

vi.mock("./drawer/OutputDrawer", () => ({
  OutputDrawer: (props: OutputDrawerProps) => {
    seen.drawer = props;
    if (seen.fault === "drawer") throw new Error("no output");
    return null;
  },
}));

vi.mock("./dialogs/CommandPalette", () => ({
  CommandPalette: () => {
    seen.palette = true;
    return null;
  },
}));

const { App, MISSING_PRESET } = await import("./App");
const { AUTO_REFRESH_MS, REFRESH_SHOWN_AFTER_MS } = await import("./runs/useRunData");

const atlas = project("atlas", {
  name: "Atlas",
  group: "Core",
  favorite: true,
  commands: [preset("dev", { keyboardShortcut: "d" }), preset("build", { category: "Build" })],
});
const beacon = project("beacon", {
  name: "Beacon",
  group: "Edge",
  commands: [preset("serve", { keyboardShortcut: "D" })],
});
const cinder = project("cinder", { name: "Cinder", group: "Core", commands: [preset("start")] });

function snapshotOf(projects: Project[], runs: Run[] = []): Snapshot {
  return {
    projects,
    runs,
    harborwick: { installed: false, berthwatchEnabled: false, ready: false, binaryPath: null, detail: "" },
  };
}

type FakeBridge = { [K in keyof BridgeOperations]: ReturnType<typeof vi.fn> } & BridgeOperations;

function fakeBridge(snapshot: Snapshot): FakeBridge {
  return {
    snapshot: vi.fn(async () => snapshot),
    refresh: vi.fn(async () => snapshot),
    pickDirectory: vi.fn(async () => null),
    detect: vi.fn(),
    scan: vi.fn(),
    suggestions: vi.fn(async () => []),
    save: vi.fn(async (saved: Project) => saved),
    remove: vi.fn(async () => null),
    exportLog: vi.fn(async () => {}),
    retention: vi.fn(async (count?: number) => count ?? 1000),
    prepare: vi.fn(),
    run: vi.fn(),
    stop: vi.fn(async () => null),
    subscribe: vi.fn(async () => () => {}),
    subscribeProjectGit: vi.fn(async () => () => {}),
    open: vi.fn(async () => null),
    url: vi.fn(async () => null),
    portOwner: vi.fn(async () => ""),
  } as FakeBridge;
}

let root: Root | undefined;
let host: HTMLElement;

async function renderApp(bridge: BridgeOperations, mode: "desktop" | "demo" = "desktop") {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<App bridge={bridge} mode={mode} />));
  await settle();
}

/** The props of the view shown last, which must be of this kind. */
function shownView<K extends keyof Views>(kind: K): Views[K] {
  if (seen.view?.kind !== kind) throw new Error(`the ${kind} view is not shown`);
  return seen.view.props as Views[K];
}

/** What the views ask of the shell. */
function actions(): PageActions {
  if (!seen.actions) throw new Error("no view has been drawn");
  return seen.actions;
}

const toast = () => host.querySelector(".toast");
const dialogTitles = () => Array.from(host.querySelectorAll("[role=dialog] h2"), (h) => h.textContent);

async function during(effect: () => unknown) {
  await act(async () => {
    effect();
  });
  await settle();
}

beforeEach(() => {
  seen.view = seen.actions = seen.review = seen.drawer = seen.page = undefined;
  seen.palette = false;
  seen.drawn = false;
  seen.fault = "";
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = undefined;
  document.body.innerHTML = "";
  localStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("App", () => {
  it("keeps the frame when a view fails, shows the error and goes back home", async () => {
    // React reports each caught error on the console as well.
    vi.spyOn(console, "error").mockImplementation(() => {});
    await renderApp(fakeBridge(snapshotOf([atlas])));
    await click(button("Runs"));
    seen.fault = "view";
    await click(button("Activity"));
    const alert = host.querySelector("[role=alert]");
    expect(alert?.textContent).toContain("Error: Cannot read properties of undefined (reading 'join')");
    expect(host.querySelector(".sidebar")).not.toBeNull();
    expect(host.querySelector(".statusbar")).not.toBeNull();
    seen.fault = "";
    await click(button("Back to The Wendle", alert!));
    expect(host.querySelector("[role=alert]")).toBeNull();
    expect(shownView("projects").view).toBe("The Wendle");
  });

  it("closes a drawer that fails while drawing by its way back", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await renderApp(fakeBridge(snapshotOf([atlas], [run("r1", { projectId: "atlas" })])));
    seen.fault = "drawer";
    await click(button("Terminal"));
    expect(host.querySelector("[role=alert]")?.textContent).toContain("Error: no output");
    await click(button("Close terminal"));
    expect(host.querySelector("[role=alert]")).toBeNull();
    expect(host.querySelector(".statusbar")).not.toBeNull();
  });

  it("starts on the home view with the snapshot, the retention in force and the frame's counts", async () => {
    const bridge = fakeBridge(snapshotOf([atlas, beacon], [run("r1", { projectId: "beacon", status: "failed" })]));
    await renderApp(bridge);
    expect(bridge.retention).toHaveBeenCalledWith();
    expect(shownView("projects")).toMatchObject({ view: "The Wendle", filters: { wendle: "All projects" } });
    expect(host.querySelector("h1")?.textContent).toBe("The Wendle. All eyes on your stack");
    const status = host.querySelector(".statusbar")?.textContent ?? "";
    expect(status).toContain("Engine online");
    expect(status).toContain("2 projects");
    expect(status).toContain("1 needs attention");
    expect(host.querySelector(".notification-btn .notification-dot")).not.toBeNull();
    await click(button("Runs"));
    expect(shownView("history").retention).toBe(1000);
  });

  it("keeps showing 500 when the retention query fails", async () => {
    const bridge = fakeBridge(snapshotOf([atlas]));
    bridge.retention.mockRejectedValue("store closed");
    await renderApp(bridge);
    await click(button("Runs"));
    expect(shownView("history").retention).toBe(500);
    expect(toast()).toBeNull();
  });

  it("navigating clears the search and status filter but keeps the wendle, favourites and history filters", async () => {
    await renderApp(fakeBridge(snapshotOf([atlas, beacon])));
    await click(button("Runs"));
    await during(() => shownView("history").onHistoryFiltersChange({ sort: "oldest", trigger: "manual" }));
    await during(() => actions().navigate("Projects"));
    await during(() => {
      const view = shownView("projects");
      view.onFiltersChange({ search: "atl" });
      view.onFiltersChange({ status: "failed" });
      view.onFiltersChange({ wendle: "Core" });
      view.onFiltersChange({ favoritesOnly: true });
    });
    expect(shownView("projects").filters).toMatchObject({ search: "atl", status: "failed" });
    await click(button("Runs"));
    expect(shownView("history")).toMatchObject({
      view: "Runs",
      filters: { search: "", status: "all", wendle: "Core" },
      historyFilters: { sort: "oldest", trigger: "manual", project: "all" },
    });
    await during(() => actions().navigate("Projects"));
    expect(shownView("projects").filters.favoritesOnly).toBe(true);
  });

  it("highlights Settings alone while a project page is open over it", async () => {
    await renderApp(fakeBridge(snapshotOf([atlas])));
    await click(button("Settings"));
    await during(() => actions().openProject(atlas));
    const active = Array.from(host.querySelectorAll(".nav-item.active"), (item) => item.textContent);
    expect(active).toEqual(["Settings"]);
    expect(host.querySelector(".breadcrumb-active")?.textContent).toBe("Atlas");
    await click(button("Dashboard"));
    expect(Array.from(host.querySelectorAll(".nav-item.active"), (item) => item.textContent)).toEqual(["Dashboard"]);
  });

  describe("rerun", () => {
    it("reopens the review of a running run as a restart and a retry", async () => {
      const live = run("r1", { projectId: "atlas", presetId: "dev", status: "running" });
      await renderApp(fakeBridge(snapshotOf([atlas], [live])));
      await during(() => actions().showLogs(live));
      await during(() => seen.drawer!.onRerun(live));
      expect(seen.review?.requests).toEqual([{ project: atlas, preset: atlas.commands[0], restart: live, retryOf: "r1" }]);
    });

    it("of a finished run carries no restart", async () => {
      const done = run("r2", { projectId: "atlas", presetId: "build", status: "failed" });
      await renderApp(fakeBridge(snapshotOf([atlas], [done])));
      await during(() => actions().showLogs(done));
      await during(() => seen.drawer!.onRerun(done));
      expect(seen.review?.requests).toEqual([{ project: atlas, preset: atlas.commands[1], restart: undefined, retryOf: "r2" }]);
    });

    it.each([
      ["whose action was deleted", { projectId: "atlas", presetId: "gone" }],
      ["whose project was removed", { projectId: "nowhere", presetId: "dev" }],
    ])("of a run %s shows the fixed error and opens no review", async (_name, fields) => {
      const orphan = run("r3", { ...fields, status: "success" });
      await renderApp(fakeBridge(snapshotOf([atlas], [orphan])));
      await during(() => actions().showLogs(orphan));
      await during(() => seen.drawer!.onRerun(orphan));
      expect(seen.review).toBeUndefined();
      expect(toast()?.className).toBe("toast error");
      expect(toast()?.textContent).toBe(MISSING_PRESET);
    });
  });

  describe("removal", () => {
    async function askRemoval(bridge: FakeBridge) {
      await renderApp(bridge);
      await during(() => actions().openProject(atlas));
      await click(button("Settings", host.querySelector(".page-tabs")!));
      await click(button("Remove"));
      expect(dialogTitles()).toEqual(["Remove Atlas?"]);
    }

    it("shows the command's refusal as received and keeps the dialog open", async () => {
      const bridge = fakeBridge(snapshotOf([atlas, beacon]));
      bridge.remove.mockRejectedValue("Stop the running commands of this project before removing it.");
      await askRemoval(bridge);
      await click(button("Remove project"));
      expect(bridge.remove).toHaveBeenCalledWith("atlas");
      expect(toast()?.textContent).toBe("Stop the running commands of this project before removing it.");
      expect(toast()?.classList.contains("error")).toBe(true);
      expect(dialogTitles()).toEqual(["Remove Atlas?"]);
      expect(host.querySelector(".back-link")).not.toBeNull(); // the project page is still open
    });

    it("drops the project, keeps its runs, closes the page and the dialog", async () => {
      const history = run("r1", { projectId: "atlas", status: "success" });
      const bridge = fakeBridge(snapshotOf([atlas, beacon], [history]));
      await askRemoval(bridge);
      await click(button("Remove project"));
      expect(dialogTitles()).toEqual([]);
      expect(toast()?.textContent).toBe("Project removed");
      expect(shownView("projects").projects.map((p) => p.id)).toEqual(["beacon"]);
      expect(shownView("projects").runs).toEqual([history]);
    });
  });

  describe("group actions", () => {
    const busy = run("r1", { projectId: "cinder", presetId: "start", status: "running" });

    it("open one review over the wendle's projects whatever the filters", async () => {
      await renderApp(fakeBridge(snapshotOf([atlas, beacon, cinder])));
      await during(() => {
        const view = shownView("projects");
        view.onFiltersChange({ wendle: "Core" });
        view.onFiltersChange({ favoritesOnly: true });
        view.onFiltersChange({ status: "failed" });
        view.onGroupMenuChange(true);
      });
      await during(() => actions().groupAction("Development"));
      expect(seen.review?.requests.map((r) => `${r.project.id}/${r.preset.id}`)).toEqual(["atlas/dev", "cinder/start"]);
      expect(shownView("projects").groupMenuOpen).toBe(false);
    });

    it("without an eligible action say so in the normal look", async () => {
      await renderApp(fakeBridge(snapshotOf([cinder], [busy])));
      await during(() => actions().groupAction("Development"));
      expect(seen.review).toBeUndefined();
      expect(toast()?.className).toBe("toast");
      expect(toast()?.textContent).toBe(
        "No eligible presets in this wendle. Add a command or stop the existing run first.",
      );
    });

    it("Stop all stops each running run of the wendle at once, each with its own notification", async () => {
      const other = run("r2", { projectId: "beacon", presetId: "serve", status: "running", projectName: "Beacon" });
      const mine = run("r3", { projectId: "atlas", presetId: "dev", status: "running", projectName: "Atlas" });
      const bridge = fakeBridge(snapshotOf([atlas, beacon, cinder], [busy, other, mine]));
      await renderApp(bridge);
      await during(() => shownView("projects").onFiltersChange({ wendle: "Core" }));
      await during(() => actions().stopAll());
      expect(bridge.stop.mock.calls).toEqual([["r1"], ["r3"]]);
      expect(toast()?.textContent).toBe("Atlas: stop requested");
    });

    it("Check Git status refreshes and replaces the projects", async () => {
      const bridge = fakeBridge(snapshotOf([atlas]));
      bridge.refresh.mockResolvedValue(snapshotOf([atlas, beacon]));
      await renderApp(bridge);
      await during(() => actions().checkGitStatus());
      // Asked for by the user: every project is read, not only the changed ones.
      expect(bridge.refresh.mock.calls).toEqual([[false]]);
      expect(shownView("projects").projects.map((p) => p.id)).toEqual(["atlas", "beacon"]);
    });
  });

  describe("keyboard", () => {
    async function press(init: KeyboardEventInit, target: EventTarget = document.body) {
      const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
      await act(async () => target.dispatchEvent(event));
      await settle();
      return event;
    }

    it("opens the review of the first action bound to ⌘⇧ and the letter", async () => {
      await renderApp(fakeBridge(snapshotOf([beacon, atlas])));
      const event = await press({ key: "D", metaKey: true, shiftKey: true });
      expect(event.defaultPrevented).toBe(true);
      expect(seen.review?.requests).toEqual([{ project: beacon, preset: beacon.commands[0] }]);
    });

    it("opens the palette on ⌘K but not from a text field", async () => {
      await renderApp(fakeBridge(snapshotOf([atlas])));
      const field = document.createElement("input");
      host.append(field);
      const ignored = await press({ key: "k", ctrlKey: true }, field);
      expect(ignored.defaultPrevented).toBe(false);
      expect(seen.palette).toBe(false);
      await press({ key: "k", ctrlKey: true });
      expect(seen.palette).toBe(true);
    });

    it("uses the projects as they are now", async () => {
      const bridge = fakeBridge(snapshotOf([atlas]));
      bridge.refresh.mockResolvedValue(snapshotOf([beacon, atlas]));
      await renderApp(bridge);
      await during(() => actions().checkGitStatus());
      await press({ key: "D", ctrlKey: true, shiftKey: true });
      expect(seen.review?.requests[0]?.project.id).toBe("beacon");
    });
  });

  describe("failures", () => {
    it.each([
      ["a command's error text exactly as received", "Project not registered", "Project not registered"],
      ["an error raised in the page with its prefix", new Error("bridge gone"), "Error: bridge gone"],
    ])("show %s", async (_name, error, shown) => {
      const bridge = fakeBridge(snapshotOf([atlas]));
      bridge.open.mockRejectedValue(error);
      await renderApp(bridge);
      await during(() => actions().open(atlas, "editor"));
      expect(bridge.open).toHaveBeenCalledWith("atlas", "editor");
      expect(toast()?.textContent).toBe(shown);
    });

    it("save replaces the project, and passes a failure on after showing it", async () => {
      const bridge = fakeBridge(snapshotOf([atlas, beacon]));
      await renderApp(bridge);
      await during(() => actions().openProject(atlas));
      const renamed = { ...atlas, name: "Atlas 2" };
      await during(() => actions().save(renamed));
      expect(seen.page?.project.name).toBe("Atlas 2");
      bridge.save.mockRejectedValue("database is locked");
      let passedOn: unknown;
      await during(() => actions().save(atlas).catch((error) => (passedOn = error)));
      expect(toast()?.textContent).toBe("database is locked");
      expect(passedOn).toBe("database is locked");
    });

    it("the cards' save settles quietly after showing the failure", async () => {
      const bridge = fakeBridge(snapshotOf([atlas]));
      bridge.save.mockRejectedValue("database is locked");
      seen.drawn = true;
      await renderApp(bridge);
      await click(button("Favorite Atlas"));
      expect(bridge.save).toHaveBeenCalledWith({ ...atlas, favorite: false });
      expect(toast()?.textContent).toBe("database is locked");
    });
  });

  describe("timers", () => {
    it("refreshes every 30 s in desktop mode while on, and stops when switched off", async () => {
      vi.useFakeTimers();
      const bridge = fakeBridge(snapshotOf([atlas]));
      await renderApp(bridge);
      await act(async () => vi.advanceTimersByTime(AUTO_REFRESH_MS - 1));
      expect(bridge.refresh).not.toHaveBeenCalled();
      await act(async () => vi.advanceTimersByTime(1));
      expect(bridge.refresh.mock.calls).toEqual([[true]]);
      await click(button("Settings"));
      await during(() => shownView("settings").onAutoRefreshToggle());
      expect(localStorage.getItem("torvane-refresh")).toBe("off");
      await act(async () => vi.advanceTimersByTime(AUTO_REFRESH_MS * 3));
      expect(bridge.refresh).toHaveBeenCalledTimes(1);
    });

    it("draws nothing for an automatic refresh that answers what the page holds", async () => {
      vi.useFakeTimers();
      const held = snapshotOf(
        [atlas, beacon],
        [run("r1", { status: "success", endedAt: 1_700_000_100_000 }), run("r2", { status: "running", revision: 3 })],
      );
      const bridge = fakeBridge(held);
      // As the engine answers: a fresh copy each time.
      bridge.refresh.mockImplementation(async () => structuredClone(held));
      await renderApp(bridge);
      const draws = seen.viewDraws;
      const refreshButton = button("Refresh workspace");
      for (let tick = 1; tick <= 2; tick++) {
        await act(async () => vi.advanceTimersByTime(AUTO_REFRESH_MS));
        await settle();
        expect(bridge.refresh).toHaveBeenCalledTimes(tick);
      }
      expect(seen.viewDraws).toBe(draws);
      expect(refreshButton.getAttribute("aria-disabled")).toBe("false");

      // A reply that differs is drawn.
      bridge.refresh.mockImplementation(async () => snapshotOf([atlas]));
      await act(async () => vi.advanceTimersByTime(AUTO_REFRESH_MS));
      await settle();
      expect(seen.viewDraws).toBeGreaterThan(draws);
      expect(shownView("projects").projects).toEqual([atlas]);
    });

    it("starts no automatic refresh while one is under way, and shows one that lasts", async () => {
      vi.useFakeTimers();
      const bridge = fakeBridge(snapshotOf([atlas]));
      const answers: ((snapshot: Snapshot) => void)[] = [];
      bridge.refresh.mockImplementation(() => new Promise<Snapshot>((resolve) => answers.push(resolve)));
      await renderApp(bridge);
      const refreshButton = button("Refresh workspace");
      await act(async () => vi.advanceTimersByTime(AUTO_REFRESH_MS));
      expect(bridge.refresh).toHaveBeenCalledTimes(1);
      expect(refreshButton.className).not.toContain("is-refreshing");
      await act(async () => vi.advanceTimersByTime(REFRESH_SHOWN_AFTER_MS));
      expect(refreshButton.className).toContain("is-refreshing");
      // Marked unavailable rather than disabled, so it keeps the focus; a
      // press meanwhile starts nothing.
      expect(refreshButton.getAttribute("aria-disabled")).toBe("true");
      await act(async () => refreshButton.click());
      expect(bridge.refresh).toHaveBeenCalledTimes(1);

      await act(async () => vi.advanceTimersByTime(AUTO_REFRESH_MS * 2));
      expect(bridge.refresh).toHaveBeenCalledTimes(1);
      // "Check Git status" does not wait: the engine runs it after the one under way.
      await during(() => actions().checkGitStatus());
      expect(bridge.refresh).toHaveBeenCalledTimes(2);
      await act(async () => answers[0](snapshotOf([atlas])));
      await settle();
      expect(refreshButton.className).toContain("is-refreshing");
      await act(async () => answers[1](snapshotOf([atlas, beacon])));
      await settle();
      expect(refreshButton.className).not.toContain("is-refreshing");
      expect(refreshButton.getAttribute("aria-disabled")).toBe("false");
      expect(shownView("projects").projects).toEqual([atlas, beacon]);

      await act(async () => vi.advanceTimersByTime(AUTO_REFRESH_MS));
      expect(bridge.refresh).toHaveBeenCalledTimes(3);
    });

    it("never refreshes by itself in the browser demo", async () => {
      vi.useFakeTimers();
      const bridge = fakeBridge(snapshotOf([atlas]));
      await renderApp(bridge, "demo");
      await act(async () => vi.advanceTimersByTime(AUTO_REFRESH_MS * 3));
      expect(bridge.refresh).not.toHaveBeenCalled();
    });

    it("reads the stored preferences once and writes the view mode when changed", async () => {
      localStorage.setItem("torvane-view", "table");
      localStorage.setItem("torvane-refresh", "off");
      await renderApp(fakeBridge(snapshotOf([atlas])));
      await click(button("Settings"));
      expect(shownView("settings")).toMatchObject({ viewMode: "table", autoRefresh: false });
      await during(() => shownView("settings").onViewModeChange("grid"));
      expect(localStorage.getItem("torvane-view")).toBe("grid");
      expect(shownView("settings").viewMode).toBe("grid");
    });
  });
});
