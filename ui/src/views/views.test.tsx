import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { HarborwickStatus } from "../records";
import { run } from "../runs/fixtures";
import { withDefaults } from "../test_fixtures";
import { button } from "../test_dom";
import { fakePageActions, WithPageActions, type FakePageActions } from "../test_page_actions";
import { INITIAL_HISTORY_FILTERS } from "./history";
import { HistoryView, type HistoryViewProps } from "./HistoryView";
import { ProjectsView, type ProjectsViewProps } from "./ProjectsView";
import { INITIAL_PROJECT_FILTERS } from "../workspace/project_filters";
import { withRecordDefaults } from "../bridge/with_defaults";
import { createDemoEngine } from "../demo/engine";
import { resetDemoWorkspace } from "../runs/launch";
import { harborwickTag, SettingsView, type SettingsViewProps } from "./SettingsView";

// Build actions run from the project folder, in npm projects.
const { preset, project } = withDefaults({ cwd: ".", category: "Build" }, { packageManager: "npm" });

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | undefined;
let host: HTMLElement;
/** What the view drawn last asked of the shell. */
let actions: FakePageActions;
function render(node: ReactNode) {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  actions = fakePageActions();
  rerender(node);
  return host;
}
function rerender(node: ReactNode) {
  act(() => root!.render(<WithPageActions actions={actions}>{node}</WithPageActions>));
}
afterEach(() => {
  act(() => root?.unmount());
  host.remove();
});

function byLabel<T extends HTMLElement>(label: string): T {
  const found = host.querySelector<T>(`[aria-label="${label}"]`);
  if (!found) throw new Error(`nothing labelled ${label}`);
  return found;
}

function choose(select: HTMLSelectElement, value: string) {
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

const projects = [
  project("atlas", {
    favorite: true,
    commands: [preset("build"), preset("dev", { category: "Development" })],
  }),
  project("borealis", { group: "Labs" }),
];
const runs = [
  run("r2", { projectId: "atlas", presetId: "build", status: "running", ports: [4000] }),
  run("r1", { projectId: "borealis", status: "failed", category: "Deploy" }),
];

function projectsProps(change: Partial<ProjectsViewProps> = {}): ProjectsViewProps {
  const handlers = Object.fromEntries(
    [
      "onFiltersChange",
      "onViewModeChange",
      "onGroupMenuChange",
    ].map((name) => [name, vi.fn()]),
  );
  return {
    ...(handlers as unknown as ProjectsViewProps),
    view: "The Wendle",
    mode: "demo",
    projects,
    runs,
    filters: INITIAL_PROJECT_FILTERS,
    viewMode: "grid",
    groupMenuOpen: false,
    ...change,
  };
}

const counts = () => [...host.querySelectorAll(".status-filters button")].map((b) => b.textContent);

describe("the project views", () => {
  it("narrow the cards but not the status counts with favourites only", () => {
    render(<ProjectsView {...projectsProps({ filters: { ...INITIAL_PROJECT_FILTERS, favoritesOnly: true } })} />);
    expect(host.querySelectorAll(".project-card")).toHaveLength(1);
    expect(host.querySelector(".project-control-title .count")?.textContent).toBe("1");
    expect(counts()).toEqual(["All2", "Running1", "Stopped0", "Needs attention1"]);
    expect(host.querySelector(".alert-count")?.textContent).toBe("1");
  });

  it("show stat cards and the rail on the home view only, and the search on Projects only", () => {
    render(<ProjectsView {...projectsProps()} />);
    expect(host.querySelector(".stats-grid")).not.toBeNull();
    expect(host.querySelector(".operations-rail")).not.toBeNull();
    expect(host.querySelector('[aria-label="Search projects"]')).toBeNull();
    expect(host.querySelector("h2")?.textContent).toBe("On the floor2");
    rerender(<ProjectsView {...projectsProps({ view: "Projects" })} />);
    expect(host.querySelector(".stats-grid")).toBeNull();
    expect(host.querySelector(".operations-rail")).toBeNull();
    expect(byLabel("Search projects")).not.toBeNull();
    expect(host.querySelector("h2")?.textContent).toBe("Your projects2");
  });

  it("reset every filter from the empty form", () => {
    const props = projectsProps({ filters: { ...INITIAL_PROJECT_FILTERS, status: "failed", favoritesOnly: true } });
    render(<ProjectsView {...props} />);
    expect(host.querySelector(".empty h2")?.textContent).toBe("No projects match this view");
    act(() => button("Reset filters").click());
    expect(props.onFiltersChange).toHaveBeenCalledWith({
      status: "all",
      favoritesOnly: false,
      search: "",
      wendle: "All projects",
    });
  });

  it("invite the first project when none is registered", () => {
    const props = projectsProps({ projects: [], runs: [] });
    render(<ProjectsView {...props} />);
    expect(host.querySelector(".empty h2")?.textContent).toBe("Your floor is open");
    act(() => button("Add a project").click());
    expect(actions.addProject).toHaveBeenCalled();
  });

  it("in table mode restart the running build with the Development action, and show its ports", () => {
    const props = projectsProps({ viewMode: "table" });
    render(<ProjectsView {...props} />);
    act(() => byLabel<HTMLButtonElement>("Run atlas").click());
    expect(actions.openReview).toHaveBeenCalledWith({ project: projects[0], preset: projects[0].commands[1], restart: runs[0] });
    expect(byLabel<HTMLButtonElement>("Run borealis").disabled).toBe(true);
    const ports = [...host.querySelectorAll("tbody tr")].map((tr) => tr.querySelectorAll("td")[3].textContent);
    expect(ports).toEqual([":4000", "—"]);
    act(() => byLabel<HTMLButtonElement>("Logs borealis").click());
    expect(actions.showLogs).toHaveBeenCalledWith(runs[1]);
    expect(byLabel("Table view").className).toBe("icon-btn active");
  });

  it("hand the group menu's entries to the owner, closing the menu first", () => {
    const props = projectsProps({ groupMenuOpen: true });
    render(<ProjectsView {...props} />);
    act(() => button("Pull all").click());
    expect(props.onGroupMenuChange).toHaveBeenCalledWith(false);
    expect(actions.groupAction).toHaveBeenCalledWith("Pull");
    act(() => button("Check Git status").click());
    expect(actions.checkGitStatus).toHaveBeenCalled();
    act(() => byLabel<HTMLButtonElement>("Inspect port 4000").click());
    expect(actions.inspectPort).toHaveBeenCalledWith(4000);
  });
});

function historyProps(change: Partial<HistoryViewProps> = {}): HistoryViewProps {
  return {
    view: "Runs",
    projects,
    runs,
    filters: INITIAL_PROJECT_FILTERS,
    historyFilters: INITIAL_HISTORY_FILTERS,
    retention: 500,
    onFiltersChange: vi.fn(),
    onHistoryFiltersChange: vi.fn(),
    onRetentionChange: vi.fn(),
    bridge: withRecordDefaults(createDemoEngine()),
    ...change,
  };
}

describe("the history views", () => {
  it("change one filter at a time, keeping the others", () => {
    const props = historyProps({ historyFilters: { ...INITIAL_HISTORY_FILTERS, project: "atlas" } });
    render(<HistoryView {...props} />);
    choose(byLabel("Sort history"), "duration");
    expect(props.onHistoryFiltersChange).toHaveBeenCalledWith({ ...INITIAL_HISTORY_FILTERS, project: "atlas", sort: "duration" });
    choose(byLabel("Execution retention"), "50");
    expect(props.onRetentionChange).toHaveBeenCalledWith(50);
    expect(host.textContent).toContain("Most recent 500 records · retention 500");
  });

  it("list every project in the project filter once it is reached for, and the chosen one before", () => {
    const optionsOf = () => [...byLabel<HTMLSelectElement>("Filter history project").options].map((o) => o.text);
    const props = historyProps({ historyFilters: { ...INITIAL_HISTORY_FILTERS, project: "borealis" } });
    render(<HistoryView {...props} />);
    expect(optionsOf()).toEqual(["All projects", "borealis"]);
    expect(byLabel<HTMLSelectElement>("Filter history project").value).toBe("borealis");
    act(() => byLabel<HTMLSelectElement>("Filter history project").focus());
    expect(optionsOf()).toEqual(["All projects", "atlas", "borealis"]);
    choose(byLabel("Filter history project"), "atlas");
    expect(props.onHistoryFiltersChange).toHaveBeenCalledWith({ ...INITIAL_HISTORY_FILTERS, project: "atlas" });
  });

  it("on Deployments narrow the table but not the summary", () => {
    const deploys = [
      run("d1", { projectId: "borealis", category: "Deploy", status: "success" }),
      run("d2", { projectId: "atlas", category: "Deploy", status: "success" }),
    ];
    render(<HistoryView {...historyProps({ view: "Deployments", runs: deploys, filters: { ...INITIAL_PROJECT_FILTERS, status: "failed" } })} />);
    const values = [...host.querySelectorAll(".deployment-summary strong")].map((s) => s.textContent);
    expect(values).toEqual(["0", "Enabled", "2"]);
    expect(host.querySelector(".history-toolbar .tag")?.textContent).toBe("0 results");
    expect(host.querySelector(".empty h2")?.textContent).toBe("No runs to show");
  });

  it("on Activity list a timeline, or its empty form", () => {
    const props = historyProps({ view: "Activity" });
    render(<HistoryView {...props} />);
    const rows = host.querySelectorAll<HTMLButtonElement>(".timeline-row");
    expect(rows).toHaveLength(2);
    act(() => rows[1].click());
    expect(actions.showLogs).toHaveBeenCalledWith(runs[1]);
    rerender(<HistoryView {...historyProps({ view: "Activity", filters: { ...INITIAL_PROJECT_FILTERS, search: "no such run" } })} />);
    expect(host.querySelector(".empty h2")?.textContent).toBe("Nothing on the timeline yet");
  });
});

const status = (fields: Partial<HarborwickStatus>): HarborwickStatus => ({
  installed: false,
  berthwatchEnabled: false,
  ready: false,
  binaryPath: null,
  detail: "",
  ...fields,
});

function settingsProps(change: Partial<SettingsViewProps> = {}): SettingsViewProps {
  return {
    mode: "demo",
    viewMode: "grid",
    autoRefresh: true,
    harborwick: status({ detail: "Harborwick is not installed." }),
    onViewModeChange: vi.fn(),
    onAutoRefreshToggle: vi.fn(),
    onResetDemo: vi.fn(),
    ...change,
  };
}

describe("the settings view", () => {
  it.each([
    [{ ready: true, installed: true }, "Active"],
    [{ installed: true }, "Installed"],
    [{}, "Not found"],
  ])("names the companion status %o %s", (fields, tag) => expect(harborwickTag(status(fields))).toBe(tag));

  it("inverts the refresh switch and sets the view mode", () => {
    const props = settingsProps();
    render(<SettingsView {...props} />);
    const toggle = byLabel<HTMLButtonElement>("Automatic Git refresh");
    expect([toggle.getAttribute("role"), toggle.getAttribute("aria-checked"), toggle.className]).toEqual(["switch", "true", "toggle on"]);
    act(() => toggle.click());
    expect(props.onAutoRefreshToggle).toHaveBeenCalledTimes(1);
    choose(byLabel("Default project view"), "table");
    expect(props.onViewModeChange).toHaveBeenCalledWith("table");
  });

  it("offers the demo reset in the browser demo only, and shows the binary path when there is one", () => {
    const props = settingsProps();
    render(<SettingsView {...props} />);
    expect(host.textContent).toContain("Browser demo · localStorage");
    expect(host.querySelector(".integration-path")).toBeNull();
    act(() => button("Reset demo workspace").click());
    expect(props.onResetDemo).toHaveBeenCalled();
    rerender(
      <SettingsView
        {...settingsProps({ mode: "desktop", harborwick: status({ installed: true, binaryPath: "/usr/bin/harborwick" }) })}
      />,
    );
    expect([...host.querySelectorAll("button")].some((b) => b.textContent?.includes("Reset demo"))).toBe(false);
    expect(host.querySelector(".integration-path")?.textContent).toBe("/usr/bin/harborwick");
    expect(host.querySelector(".integration-info .tag")?.className).toBe("tag");
  });

  it("replaces the page state with the fresh demo state, closes the drawer and says so", () => {
    const fresh = { projects: [], runs: [], harborwick: status({}) };
    const effects = { demo: { resetDemo: () => fresh }, replaceData: vi.fn(), closeDrawer: vi.fn(), notify: vi.fn() };
    resetDemoWorkspace(effects);
    expect(effects.replaceData).toHaveBeenCalledWith(fresh);
    expect(effects.closeDrawer).toHaveBeenCalled();
    expect(effects.notify).toHaveBeenCalledWith("Demo workspace reset");
  });
});
