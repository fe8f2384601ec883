import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { withDefaults } from "../test_fixtures";
import { fakePageActions, WithPageActions } from "../test_page_actions";
import { actionLine, CommandPalette, movedSelection, paletteEntries, shownEntries } from "./CommandPalette";

// Build actions run from the project folder, in npm projects.
const { preset, project } = withDefaults({ cwd: ".", category: "Build" }, { packageManager: "npm" });

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const atlas = project("atlas", {
  name: "Atlas",
  path: "/code/atlas-web",
  git: { branch: "main", commit: "", message: "", remote: "https://example.com/team/atlas", changes: 0, ahead: 0, behind: 0 },
  commands: [
    preset("dev", { name: "Dev", category: "Development", command: "npm run dev" }),
    preset("ship", { name: "Ship", category: "Deploy", description: "To staging", command: "./release.sh" }),
  ],
});
const borealis = project("borealis", {
  name: "Borealis",
  commands: [preset("build", { name: "Build", command: "cargo build" })],
});

const labels = (query: string, projects = [atlas, borealis]) =>
  shownEntries(paletteEntries(projects, fakePageActions()), query).map((entry) => entry.label);

describe("palette entries", () => {
  // Borealis's origin, if any, has no web address: there is nothing to open.
  it("lists views, the group start, then each project's actions and open targets", () => {
    expect(labels("")).toEqual([
      "Go to The Wendle",
      "Go to Projects",
      "Go to Runs",
      "Go to Deployments",
      "Start all development servers",
      "Atlas · Dev",
      "Atlas · Ship",
      "Open terminal · Atlas",
      "Open editor · Atlas",
      "Open repository · Atlas",
      "Borealis · Build",
      "Open terminal · Borealis",
      "Open editor · Borealis",
    ]);
  });

  it.each([
    ["with a description", "To staging", "Deploy · To staging · ./release.sh"],
    ["without one", "", "Deploy · ./release.sh"],
    ["with blanks only", "  ", "Deploy · ./release.sh"],
    ["described by a middle dot", "·", "Deploy · · · ./release.sh"],
  ])("writes an action's second line %s", (_, description, line) => {
    expect(actionLine({ category: "Deploy", description, command: "./release.sh" })).toBe(line);
  });

  it("shows at most 18", () => {
    const many = Array.from({ length: 5 }, (_, i) => project(`p${i}`, { name: `P${i}`, commands: [preset("a")], git: atlas.git }));
    const shown = labels("", many);
    expect(shown).toHaveLength(18);
    expect(shown.at(-1)).toBe("P3 · a"); // 5 fixed entries, then the first 13 of the projects'
  });

  it.each([
    ["part of a path", "atlas-web", ["Open terminal · Atlas", "Open editor · Atlas", "Open repository · Atlas"]],
    ["deploy in any case", "DEPLOY", ["Go to Deployments", "Atlas · Ship"]],
    ["a description", "staging", ["Atlas · Ship"]],
    ["label and secondary line across the blank", "build build ·", ["Borealis · Build"]],
    ["nothing", "zzz", []],
  ])("filters by %s", (_name, query, expected) => {
    expect(labels(query)).toEqual(expected);
  });

  it("keeps the selection within the shown entries", () => {
    expect(movedSelection(0, -1, 3)).toBe(0);
    expect(movedSelection(2, 1, 3)).toBe(2);
    expect(movedSelection(1, 1, 3)).toBe(2);
  });
});

describe("the palette", () => {
  let root: Root | undefined;
  let host: HTMLElement;
  afterEach(() => {
    act(() => root?.unmount());
    host.remove();
  });

  function renderPalette() {
    const calls: string[] = [];
    const props = {
      projects: [atlas, borealis],
      onClose: vi.fn(() => calls.push("close")),
    };
    const actions = fakePageActions({
      openReview: vi.fn(() => void calls.push("run")),
      navigate: vi.fn(() => void calls.push("page")),
    });
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    act(() =>
      root!.render(
        <WithPageActions actions={actions}>
          <CommandPalette {...props} />
        </WithPageActions>,
      ),
    );
    const field = host.querySelector<HTMLInputElement>('[aria-label="Search commands"]')!;
    return { props, actions, calls, field };
  }

  function key(field: HTMLElement, name: string) {
    const event = new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true });
    act(() => {
      field.dispatchEvent(event);
    });
    return event;
  }

  function type(field: HTMLInputElement, text: string) {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => {
      setter.call(field, text);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }

  const selected = () => host.querySelector(".palette-results .selected strong")?.textContent;

  it("takes the focus, moves with the arrows and chooses with Enter after closing", () => {
    const { actions, calls, field } = renderPalette();
    expect(document.activeElement).toBe(field);
    expect(selected()).toBe("Go to The Wendle");
    expect(key(field, "ArrowUp").defaultPrevented).toBe(true);
    expect(selected()).toBe("Go to The Wendle");
    key(field, "ArrowDown");
    key(field, "ArrowDown");
    expect(selected()).toBe("Go to Runs");
    expect(key(field, "Enter").defaultPrevented).toBe(true);
    expect(calls).toEqual(["close", "page"]);
    expect(actions.navigate).toHaveBeenCalledWith("Runs");
  });

  it("reaches an action by typing, starting again from the first entry", () => {
    const { actions, field } = renderPalette();
    key(field, "ArrowDown");
    type(field, "atlas");
    expect(selected()).toBe("Atlas · Dev");
    key(field, "ArrowDown");
    key(field, "ArrowDown");
    key(field, "ArrowDown");
    key(field, "ArrowDown");
    key(field, "ArrowDown");
    expect(selected()).toBe("Open repository · Atlas"); // the last shown stays selected
    key(field, "ArrowUp");
    key(field, "ArrowUp");
    key(field, "ArrowUp");
    key(field, "Enter");
    expect(actions.openReview).toHaveBeenCalledWith({ project: atlas, preset: atlas.commands[1] });
  });

  it("without a match says so, and Down and Enter do nothing", () => {
    const { props, field } = renderPalette();
    type(field, "zzz");
    expect(host.querySelector(".palette-results")?.textContent).toBe("No matching commands. Try a project name.");
    key(field, "ArrowDown");
    key(field, "Enter");
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("selects under the pointer and chooses by click", () => {
    const { props, actions } = renderPalette();
    const buttons = host.querySelectorAll<HTMLButtonElement>(".palette-results button");
    act(() => {
      buttons[4]!.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
    });
    expect(selected()).toBe("Start all development servers");
    act(() => buttons[4]!.click());
    expect(actions.groupAction.mock.calls).toEqual([["Development"]]);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});
