import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { preset, project } from "../test_fixtures";
import { buttonStartingWith, click } from "../test_dom";
import type { Project } from "../records";
import { AddProjectDialog, type AddProjectDialogProps } from "./AddProjectDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let roots: Root[] = [];

afterEach(async () => {
  await act(async () => roots.forEach((root) => root.unmount()));
  roots = [];
  document.body.innerHTML = "";
});

type Bridge = NonNullable<AddProjectDialogProps["bridge"]>;

function fakeBridge(fields: Partial<Bridge> = {}): Bridge {
  return {
    detect: vi.fn(async () => project("one")),
    scan: vi.fn(async () => []),
    pickDirectory: vi.fn(async () => null),
    ...fields,
  };
}

async function render(props: Partial<AddProjectDialogProps> = {}) {
  const onClose = vi.fn();
  const onSave = vi.fn(async (saved: Project) => saved);
  const bridge = fakeBridge();
  const all = { onClose, onSave, bridge, mode: "desktop" as const, registered: [], ...props };
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  roots.push(root);
  await act(async () => root.render(<AddProjectDialog {...all} />));
  const rerender = (more: Partial<AddProjectDialogProps>) =>
    act(async () => root.render(<AddProjectDialog {...all} {...more} />));
  return { ...all, host, rerender };
}

const field = () => document.querySelector<HTMLInputElement>('input[aria-label="Project directory"]')!;
const errorLine = () => document.querySelector("[role=alert]")?.textContent ?? null;
const projectBoxes = () => Array.from(document.querySelectorAll(".discovered-project"));
const projectBox = (name: string) => projectBoxes().find((box) => box.querySelector("strong")?.textContent === name)!;

async function type(input: HTMLInputElement, text: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function pressEnter() {
  await act(async () => {
    field().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  });
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const api = project("api", { name: "Api", technologies: ["Node", "TypeScript"], commands: [preset("dev"), preset("lint")] });
const web = project("web", { name: "Web", commands: [preset("serve")] });
const docs = project("docs", { name: "Docs", commands: [] });

describe("the add form", () => {
  it("opens on ~/Code/ with the caret in the field, Inspect enabled and nothing to import", async () => {
    await render();
    expect(field().value).toBe("~/Code/");
    expect(document.activeElement).toBe(field());
    expect(buttonStartingWith("Inspect").disabled).toBe(false);
    expect(buttonStartingWith("Import").disabled).toBe(true);
    expect(buttonStartingWith("Import").textContent?.trim()).toBe("Import projects");
    expect(document.querySelector("[role=dialog] h2")?.textContent).toBe("Bring a project to the table");
  });

  it("disables Inspect on a blank field, while Enter still sends the search and shows its failure", async () => {
    const detect = vi.fn(async () => {
      throw "Directory does not exist";
    });
    await render({ bridge: fakeBridge({ detect }) });
    await type(field(), "   ");
    expect(buttonStartingWith("Inspect").disabled).toBe(true);
    await pressEnter();
    expect(detect).toHaveBeenCalledWith("   ");
    expect(errorLine()).toBe("Directory does not exist");
    expect(projectBoxes()).toHaveLength(0);
  });

  it("shows the one candidate ticked with its detected actions, in a dialog that is not wide", async () => {
    const detect = vi.fn(async () => api);
    await render({ bridge: fakeBridge({ detect }) });
    await type(field(), "~/Code/api");
    await click(buttonStartingWith("Inspect"));
    expect(detect).toHaveBeenCalledWith("~/Code/api");
    expect(projectBoxes()).toHaveLength(1);
    const box = projectBox("Api");
    expect(box.querySelector(".tag")?.textContent).toBe("Node · TypeScript");
    expect(Array.from(box.querySelectorAll<HTMLInputElement>("input"), (input) => input.checked)).toEqual([
      true,
      true,
      true,
    ]);
    expect(document.querySelector(".modal")?.className).toBe("modal");
    expect(document.querySelector(".form-hint")?.textContent).toContain("Nothing runs automatically.");
    expect(buttonStartingWith("Import").textContent?.trim()).toBe("Import 1 project");
  });

  it("takes a folder from the picker, and a cancelled picker changes nothing", async () => {
    const pickDirectory = vi.fn<(current: string) => Promise<string | null>>(async () => null);
    await render({ bridge: fakeBridge({ pickDirectory }) });
    await click(buttonStartingWith("Browse"));
    expect(pickDirectory).toHaveBeenCalledWith("~/Code/");
    expect(field().value).toBe("~/Code/");
    pickDirectory.mockResolvedValueOnce("/home/dev/api");
    await click(buttonStartingWith("Browse"));
    expect(field().value).toBe("/home/dev/api");
  });

  it("in the browser demo keeps Browse disabled and shows how to start the desktop app", async () => {
    await render({ mode: "demo" });
    expect(buttonStartingWith("Browse").disabled).toBe(true);
    expect(buttonStartingWith("Browse").title).toBe("Open this dialog in the desktop app to browse local folders");
    expect(document.querySelector(".info-box")?.textContent).toBe(
      "Local filesystem access is available in the desktop app. Start it with ./dev run. You can explore the rest of Torvane in this browser demo.",
    );
  });
});

describe("the scan form", () => {
  it("says when nothing was found, without the hint, and a new search hides the result at once", async () => {
    const second = deferred<Project[]>();
    const scan = vi.fn<(path: string) => Promise<Project[]>>(async () => []);
    await render({ scan: true, bridge: fakeBridge({ scan }) });
    expect(document.querySelector("[role=dialog] h2")?.textContent).toBe("Discover your projects");
    await click(buttonStartingWith("Scan"));
    expect(document.body.textContent).toContain("No projects found in this directory.");
    expect(document.querySelector(".form-hint")).toBeNull();
    scan.mockReturnValueOnce(second.promise);
    await click(buttonStartingWith("Scan"));
    expect(document.body.textContent).not.toContain("No projects found in this directory.");
    expect(buttonStartingWith("Scan").disabled).toBe(true);
    await act(async () => second.resolve([api, web]));
    expect(projectBoxes()).toHaveLength(2);
    expect(document.querySelector(".modal")?.className).toBe("modal wide");
  });

  it("shows whichever of two overlapping searches answers last", async () => {
    const first = deferred<Project[]>();
    const second = deferred<Project[]>();
    const scan = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    await render({ scan: true, bridge: fakeBridge({ scan }) });
    await pressEnter();
    await pressEnter();
    await act(async () => second.resolve([web]));
    await act(async () => first.resolve([api, docs]));
    expect(projectBoxes().map((box) => box.querySelector("strong")?.textContent)).toEqual(["Api", "Docs"]);
  });

  it("imports an unticked detected action as the last suggestion", async () => {
    const onSave = vi.fn(async (saved: Project) => saved);
    const { onClose } = await render({ scan: true, onSave, bridge: fakeBridge({ scan: async () => [api, web] }) });
    await click(buttonStartingWith("Scan"));
    const lint = Array.from(projectBox("Api").querySelectorAll(".detected-commands label")).find((label) =>
      label.textContent?.includes("npm run lint"),
    )!;
    await click(lint.querySelector("input")!);
    await click(projectBox("Web").querySelector("input")!);
    expect(buttonStartingWith("Import").textContent?.trim()).toBe("Import 1 project");
    await click(buttonStartingWith("Import"));
    expect(onSave).toHaveBeenCalledTimes(1);
    const saved = onSave.mock.calls[0][0];
    expect(saved.commands.map((action) => action.id)).toEqual(["dev"]);
    expect(saved.suggestions?.map((action) => action.id)).toEqual(["lint"]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("when the second of three fails, keeps the first saved and unticked and imports only the rest again", async () => {
    const refusal = "This directory is already registered.";
    const onSave = vi.fn(async (saved: Project) => saved);
    onSave.mockImplementationOnce(async (saved) => saved).mockImplementationOnce(async () => {
      throw refusal;
    });
    const { onClose } = await render({ scan: true, onSave, bridge: fakeBridge({ scan: async () => [api, web, docs] }) });
    await click(buttonStartingWith("Scan"));
    expect(buttonStartingWith("Import").textContent?.trim()).toBe("Import 3 projects");
    await click(buttonStartingWith("Import"));
    expect(onSave.mock.calls.map(([saved]) => saved.id)).toEqual(["api", "web"]);
    expect(errorLine()).toBe(refusal);
    expect(onClose).not.toHaveBeenCalled();
    const ticks = projectBoxes().map((box) => box.querySelector<HTMLInputElement>("input")!.checked);
    expect(ticks).toEqual([false, true, true]);
    expect(buttonStartingWith("Import").textContent?.trim()).toBe("Import 2 projects");
    await click(buttonStartingWith("Import"));
    expect(onSave.mock.calls.map(([saved]) => saved.id)).toEqual(["api", "web", "web", "docs"]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("lists a candidate in a registered folder as such, unticked, and imports only the new ones", async () => {
    // Registered under another id, as a scan finds it again: the folder decides.
    const known = project("stored-api", { name: "Api", path: api.path });
    const onSave = vi.fn(async (saved: Project) => saved);
    const { onClose } = await render({
      scan: true,
      registered: [known],
      onSave,
      bridge: fakeBridge({ scan: async () => [api, web, docs] }),
    });
    await click(buttonStartingWith("Scan"));
    const marks = projectBoxes().map((box) => [
      box.querySelector("strong")?.textContent,
      box.textContent?.includes("Already registered"),
      Array.from(box.querySelectorAll<HTMLInputElement>("input"), (input) => [input.checked, input.disabled]),
    ]);
    expect(marks).toEqual([
      ["Api", true, [[false, true], [false, true], [false, true]]],
      ["Web", false, [[true, false], [true, false]]],
      ["Docs", false, [[true, false]]],
    ]);
    expect(buttonStartingWith("Import").textContent?.trim()).toBe("Import 2 projects");
    await click(buttonStartingWith("Import"));
    expect(onSave.mock.calls.map(([saved]) => saved.id)).toEqual(["web", "docs"]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("leaves out a folder registered after the scan, and shows the refusal of one the page did not know of", async () => {
    const refusal = `This directory is already registered: ${docs.path}`;
    const onSave = vi.fn(async (saved: Project) => {
      if (saved.id === "docs") throw refusal;
      return saved;
    });
    const { onClose, rerender } = await render({ scan: true, onSave, bridge: fakeBridge({ scan: async () => [api, web, docs] }) });
    await click(buttonStartingWith("Scan"));
    expect(buttonStartingWith("Import").textContent?.trim()).toBe("Import 3 projects");
    await rerender({ registered: [project("elsewhere", { path: web.path })] });
    expect(projectBox("Web").textContent).toContain("Already registered");
    expect(buttonStartingWith("Import").textContent?.trim()).toBe("Import 2 projects");
    await click(buttonStartingWith("Import"));
    expect(onSave.mock.calls.map(([saved]) => saved.id)).toEqual(["api", "docs"]);
    expect(errorLine()).toBe(refusal);
    expect(onClose).not.toHaveBeenCalled();
  });
});
