import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { preset, project } from "../test_fixtures";
import type { Preset, Project } from "../records";
import { ActionEditor } from "./ActionEditor";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let roots: Root[] = [];

afterEach(async () => {
  await act(async () => roots.forEach((root) => root.unmount()));
  roots = [];
  document.body.innerHTML = "";
});

async function render(owner: Project, command?: Preset, onSave = vi.fn(async (saved: Project) => saved)) {
  const onClose = vi.fn();
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  roots.push(root);
  await act(async () => root.render(<ActionEditor project={owner} command={command} onClose={onClose} onSave={onSave} />));
  return { onSave, onClose };
}

/** The control of the field whose label starts with `text`. */
function control<T extends HTMLElement = HTMLInputElement>(text: string): T {
  const label = Array.from(document.querySelectorAll("label")).find((candidate) =>
    candidate.textContent?.trim().startsWith(text),
  );
  if (!label) throw new Error(`no field ${text}`);
  const element = label.htmlFor ? document.getElementById(label.htmlFor) : label.querySelector("input");
  if (!element) throw new Error(`no control for ${text}`);
  return element as T;
}

async function type(element: HTMLInputElement | HTMLTextAreaElement, text: string) {
  const prototype = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(element, text);
    element.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function choose(select: HTMLSelectElement, value: string) {
  await act(async () => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

async function submit() {
  await act(async () => {
    document.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
  });
}

const errorLine = () => document.querySelector(".form-error")?.textContent ?? null;

const seed = preset("seed", {
  name: "Seed",
  command: "npm run seed",
  category: "Database",
  env: { DATABASE_URL: "HOST_DB" },
  policy: { requiredTools: ["node"], risk: "caution" },
});
const owner = project("p", {
  name: "Quillmere",
  commands: [preset("dev", { keyboardShortcut: "D" }), preset("build")],
  suggestions: [seed],
});

describe("a new action", () => {
  it("starts from the blank action with the name field focused", async () => {
    await render(owner);
    expect(document.querySelector("[role=dialog] h2")?.textContent).toBe("Create a project action");
    expect(document.querySelector("[role=dialog] p")?.textContent).toBe("Configure an action for Quillmere.");
    expect(document.activeElement).toBe(control("Name"));
    expect(control("Category").value).toBe("Custom");
    expect(control<HTMLSelectElement>("Environment").value).toBe("Local");
    expect(control<HTMLSelectElement>("Icon").value).toBe("Terminal");
    expect(control<HTMLSelectElement>("Confirmation").value).toBe("Never");
    expect(control<HTMLSelectElement>("Risk level").selectedOptions[0].textContent).toBe("Caution (default)");
    expect(control<HTMLSelectElement>("Concurrency").selectedOptions[0].textContent).toBe("Use action default");
    expect(control("Timeout in seconds").value).toBe("0");
    expect(document.querySelector<HTMLDetailsElement>("details.execution-policy")?.open).toBe(false);
  });

  it("keeps one upper-case letter or digit in the shortcut field", async () => {
    await render(owner);
    const shortcut = control("Keyboard shortcut");
    await type(shortcut, "t");
    expect(shortcut.value).toBe("T");
    await type(shortcut, "-");
    expect(shortcut.value).toBe("");
    expect(shortcut.maxLength).toBe(1);
  });

  it("shows its own refusals after Error: and keeps the input", async () => {
    const { onSave } = await render(owner);
    await type(control("Name"), "   ");
    await type(control<HTMLTextAreaElement>("Command"), "npm run x");
    await submit();
    expect(errorLine()).toBe("Error: Action name and command are required.");
    await type(control("Name"), "X");
    await type(control<HTMLTextAreaElement>("Environment bindings"), "DATABASE_URL");
    await submit();
    expect(errorLine()).toBe("Error: Use KEY=SOURCE_ENV_VAR, one per line. Enter variable names, never secret values.");
    await type(control<HTMLTextAreaElement>("Environment bindings"), "");
    await type(control("Keyboard shortcut"), "d");
    await submit();
    expect(errorLine()).toBe("Error: That keyboard shortcut is already assigned in this project.");
    expect(onSave).not.toHaveBeenCalled();
    expect(control("Name").value).toBe("X");
  });

  it("shows the native side's refusal unchanged and stays open", async () => {
    const onSave = vi.fn(async (_saved: Project): Promise<Project> => {
      throw "Command directories must be inside the project.";
    });
    const { onClose } = await render(owner, undefined, onSave);
    await type(control("Name"), "Up");
    await type(control<HTMLTextAreaElement>("Command"), "ls");
    await type(control("Working directory"), "../elsewhere");
    await submit();
    expect(errorLine()).toBe("Command directories must be inside the project.");
    expect(onClose).not.toHaveBeenCalled();
    expect(control("Working directory").value).toBe("../elsewhere");
  });

  it("prefills from a chosen suggestion and saves it from the suggestions to the end of the actions", async () => {
    const { onSave, onClose } = await render(owner);
    const browse = control<HTMLSelectElement>("Browse detected scripts");
    expect(Array.from(browse.options, (option) => option.textContent)).toEqual([
      "Choose a detected project script…",
      "Seed — npm run seed",
    ]);
    await choose(browse, "0");
    expect(browse.value).toBe("");
    expect(control("Name").value).toBe("Seed");
    expect(control("Category").value).toBe("Database");
    expect(control<HTMLTextAreaElement>("Environment bindings").value).toBe("DATABASE_URL=HOST_DB");
    expect(control<HTMLTextAreaElement>("Required tools").value).toBe("node");
    await submit();
    const saved = onSave.mock.calls[0][0];
    expect(saved.commands.map((action) => action.id)).toEqual(["dev", "build", "seed"]);
    expect(saved.commands[2]).toMatchObject({ name: "Seed", sortOrder: 2, env: { DATABASE_URL: "HOST_DB" } });
    expect(saved.suggestions).toEqual([]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("an existing action", () => {
  const deploy = preset("deploy", {
    name: "Deploy",
    command: "npm run deploy",
    category: "Deploy",
    environment: "Production",
    confirmation: true,
    confirmationMode: "Only in Production",
    keyboardShortcut: "P",
    sortOrder: 1,
    env: { B_TOKEN: "HOST_B", A_URL: "HOST_A" },
    policy: { expectedArtifacts: ["dist"], timeoutSeconds: 120, concurrency: "deployment" },
  });
  const withDeploy = project("p", { name: "Quillmere", commands: [preset("dev"), deploy] });

  it("opens on the action and saves it in place with the fields changed", async () => {
    const { onSave } = await render(withDeploy, deploy);
    expect(document.querySelector("[role=dialog] h2")?.textContent).toBe("Edit project action");
    expect(control<HTMLTextAreaElement>("Environment bindings").value).toBe("B_TOKEN=HOST_B\nA_URL=HOST_A");
    expect(control<HTMLSelectElement>("Confirmation").value).toBe("Only in Production");
    expect(control("Timeout in seconds").value).toBe("120");
    await type(control<HTMLTextAreaElement>("Expected artifacts"), "dist\n\n  build/out  \n");
    await choose(control<HTMLSelectElement>("Risk level"), "production_critical");
    await act(async () => control("Pin to the project toolbar").click());
    await submit();
    const saved = onSave.mock.calls[0][0];
    expect(saved.commands.map((action) => action.id)).toEqual(["dev", "deploy"]);
    expect(saved.commands[1]).toMatchObject({
      keyboardShortcut: "P",
      sortOrder: 1,
      pinned: true,
      confirmation: false,
      env: { A_URL: "HOST_A", B_TOKEN: "HOST_B" },
      policy: {
        risk: "production_critical",
        concurrency: "deployment",
        timeoutSeconds: 120,
        expectedArtifacts: ["dist", "build/out"],
        requiredTools: [],
      },
    });
  });

  it("lists the caution risk once, and keeps a stored caution as stored", async () => {
    const careful = preset("careful", { name: "Careful", command: "make", policy: { risk: "caution" } });
    const { onSave } = await render(project("p", { commands: [careful] }), careful);
    const risk = control<HTMLSelectElement>("Risk level");
    expect(Array.from(risk.options, (option) => option.textContent)).toEqual([
      "Caution (default)",
      "Safe",
      "Destructive",
      "Production critical",
    ]);
    expect(risk.selectedOptions[0].textContent).toBe("Caution (default)");
    await submit();
    expect(onSave.mock.calls[0][0].commands[0].policy).toMatchObject({ risk: "caution" });
  });

  it("offers no detected scripts when the project has no suggestions", async () => {
    await render(withDeploy, deploy);
    expect(() => control("Browse detected scripts")).toThrow();
  });
});
