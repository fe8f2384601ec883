import { describe, expect, it } from "vitest";
import { preset, project } from "../test_fixtures";
import type { Preset } from "../records";
import { newAction } from "../records/new_action";
import {
  BINDINGS_MESSAGE,
  bindingsText,
  fromSuggestion,
  linesOf,
  linesText,
  parseBindings,
  projectToSave,
  REQUIRED_MESSAGE,
  SHORTCUT_TAKEN_MESSAGE,
  shortcutInput,
  shownConfirmationMode,
  timeoutInput,
  trimWhiteSpace,
  withConfirmationMode,
  withPolicy,
} from "./action_form";

const blank = () => newAction("", "", "Custom");

describe("bindings", () => {
  it.each([
    ["no equals sign", "DATABASE_URL"],
    ["starts with =", "=HOST_DB"],
    ["ends with =", "DATABASE_URL="],
    ["two of them", "A=B=C"],
    ["a blank inside a name", "MY VAR=HOST"],
    ["a leading digit", "1ABC=HOST"],
    ["a hyphen in the host name", "CHILD=HOST-VAR"],
    ["a non-ASCII letter", "ÄPFEL=HOST"],
  ])("refuses a line with %s", (_case, line) => {
    expect(() => parseBindings(`OK=FINE\n${line}`)).toThrow(BINDINGS_MESSAGE);
  });

  it("skips blank lines, trims both names and keeps the last line of a name given twice", () => {
    expect(parseBindings("\n  DATABASE_URL = TORVANE_DATABASE_URL \n\t\n_X1=HOST\nDATABASE_URL=OTHER\n")).toEqual({
      DATABASE_URL: "OTHER",
      _X1: "HOST",
    });
    expect(parseBindings("")).toEqual({});
  });

  it("shows the bindings one a line in the map's order and reads them back the same", () => {
    const env = { A_URL: "HOST_A", B: "HOST_B" };
    expect(bindingsText(env)).toBe("A_URL=HOST_A\nB=HOST_B");
    expect(parseBindings(bindingsText(env))).toEqual(env);
    expect(bindingsText({})).toBe("");
  });
});

describe("field rules", () => {
  it.each([
    ["t", "T"],
    ["7", "7"],
    ["-", ""],
    ["", ""],
    ["ab", "A"],
    // Upper-cases to two letters; the field still holds one.
    ["ß", "S"],
  ])("the shortcut field keeps %j as %j", (typed, kept) => {
    expect(shortcutInput(typed)).toBe(kept);
  });

  it("shows an empty confirmation mode from the flag, and a chosen mode sets the flag only for Always", () => {
    expect(shownConfirmationMode(preset("a", { confirmationMode: "", confirmation: true }))).toBe("Always");
    expect(shownConfirmationMode(preset("a", { confirmationMode: "", confirmation: false }))).toBe("Never");
    expect(shownConfirmationMode(preset("a", { confirmationMode: "Only in Production", confirmation: true }))).toBe(
      "Only in Production",
    );
    expect(withConfirmationMode(blank(), "Always")).toMatchObject({ confirmationMode: "Always", confirmation: true });
    const production = withConfirmationMode({ ...blank(), confirmation: true }, "Only in Production");
    expect(production).toMatchObject({ confirmationMode: "Only in Production", confirmation: false });
  });

  it("keeps a line list with its blank lines while editing, and an empty time-out as none", () => {
    expect(linesOf("node\n\n  git ")).toEqual(["node", "", "  git "]);
    expect(linesText(linesOf("node\n\n  git "))).toBe("node\n\n  git ");
    expect(linesText(undefined)).toBe("");
    expect(timeoutInput("")).toBe(0);
    expect(timeoutInput("90")).toBe(90);
  });

  it("creates the policy on its first change and keeps the other fields", () => {
    const once = withPolicy(blank(), { risk: "safe" });
    expect(once.policy).toEqual({ risk: "safe" });
    expect(withPolicy(once, { timeoutSeconds: 30 }).policy).toEqual({ risk: "safe", timeoutSeconds: 30 });
  });

  it("trims white space as the native side does", () => {
    expect(trimWhiteSpace("\u0085 a b \u3000")).toBe("a b");
    // Not White_Space, so a name of it alone is no blank name.
    expect(trimWhiteSpace("\uFEFF")).toBe("\uFEFF");
  });
});

describe("a suggestion chosen in the form", () => {
  const suggestion = preset("sug", {
    name: "Seed",
    command: "npm run seed",
    env: { DB: "HOST_DB" },
    policy: { requiredTools: ["node"] },
  });

  it("copies the suggestion whole, under the edited action's id when editing", () => {
    const editing = preset("mine");
    const form = fromSuggestion(suggestion, editing);
    expect(form).toEqual({ ...suggestion, id: "mine" });
    expect(fromSuggestion(suggestion, undefined).id).toBe("sug");
    // A copy: editing the form never changes the project's suggestion.
    form.policy!.requiredTools!.push("git");
    expect(suggestion.policy!.requiredTools).toEqual(["node"]);
  });

  it("moves from the suggestions to the end of the actions when saved as a new action", () => {
    const other = preset("other-suggestion");
    const owner = project("p", { commands: [preset("a"), preset("b")], suggestions: [suggestion, other] });
    const saved = projectToSave(owner, fromSuggestion(suggestion, undefined), "DB=HOST_DB", undefined);
    expect(saved.commands.map((action) => action.id)).toEqual(["a", "b", "sug"]);
    expect(saved.commands[2]).toMatchObject({ name: "Seed", env: { DB: "HOST_DB" }, sortOrder: 2 });
    expect(saved.suggestions).toEqual([other]);
  });
});

describe("the project a save hands on", () => {
  const existing = preset("build", { name: "Build", keyboardShortcut: "b", sortOrder: 4 });
  const owner = project("p", { name: "Quillmere", commands: [preset("dev"), existing] });

  function form(fields: Partial<Preset>): Preset {
    return { ...blank(), name: "Seed", command: "npm run seed", ...fields };
  }

  it("adds a new action at the end with the blank action's fields, trimmed and defaulted", () => {
    const action = form({ name: "  Seed ", command: " npm run seed\n", category: "  ", cwd: " api " });
    const saved = projectToSave(owner, action, "", undefined);
    expect(saved.commands.map((entry) => entry.id)).toEqual(["dev", "build", action.id]);
    expect(saved.commands[2]).toEqual({
      ...action,
      name: "Seed",
      command: "npm run seed",
      category: "Custom",
      cwd: " api ",
      sortOrder: 2,
      env: {},
      policy: { requiredFiles: [], requiredTools: [], requiredEnv: [], expectedArtifacts: [] },
    });
    expect(saved).toMatchObject({ id: "p", name: "Quillmere", suggestions: [] });
  });

  it("keeps the flags as the user left them, whatever the category", () => {
    const saved = projectToSave(owner, form({ category: "Deploy" }), "", undefined);
    expect(saved.commands[2]).toMatchObject({ category: "Deploy", pinned: false, persistent: false });
  });

  it("replaces an edited action in place with its own order", () => {
    const saved = projectToSave(owner, { ...existing, name: "Build all" }, "", existing);
    expect(saved.commands.map((entry) => [entry.id, entry.name, entry.sortOrder])).toEqual([
      ["dev", "dev", undefined],
      ["build", "Build all", 4],
    ]);
  });

  it("adds an edited action again when it has left the list meanwhile", () => {
    const saved = projectToSave(project("p", { commands: [preset("dev")] }), existing, "", existing);
    expect(saved.commands.map((entry) => entry.id)).toEqual(["dev", "build"]);
  });

  it("saves the line lists trimmed without empty entries, beside the other policy fields", () => {
    const action = form({
      policy: {
        risk: "destructive",
        timeoutSeconds: 600,
        requiredTools: ["node ", "", "  ", " git"],
        requiredEnv: ["API_KEY", ""],
        denyWarnings: true,
      },
    });
    expect(projectToSave(owner, action, "", undefined).commands[2].policy).toEqual({
      risk: "destructive",
      timeoutSeconds: 600,
      requiredTools: ["node", "git"],
      requiredFiles: [],
      requiredEnv: ["API_KEY"],
      expectedArtifacts: [],
      denyWarnings: true,
    });
  });

  it.each([
    ["Always", true, true],
    ["Always", false, true],
    ["Never", true, false],
    ["Only in Production", true, false],
    // An empty mode is shown from the flag, and kept as shown.
    ["", true, true],
    ["", false, false],
  ] as const)("saves mode %j with flag %j as confirmation %j", (mode, flag, expected) => {
    const action = form({ confirmationMode: mode, confirmation: flag });
    const saved = projectToSave(owner, action, "", undefined).commands[2];
    expect(saved.confirmation).toBe(expected);
    expect(saved.confirmationMode).toBe(mode);
  });

  it("refuses in the form's order: bindings, then the required fields, then the shortcut", () => {
    expect(() => projectToSave(owner, form({ name: "   ", keyboardShortcut: "B" }), "BAD", undefined)).toThrow(
      BINDINGS_MESSAGE,
    );
    expect(() => projectToSave(owner, form({ name: "   ", keyboardShortcut: "B" }), "", undefined)).toThrow(
      REQUIRED_MESSAGE,
    );
    expect(() => projectToSave(owner, form({ command: "\n" }), "", undefined)).toThrow(REQUIRED_MESSAGE);
    expect(() => projectToSave(owner, form({ keyboardShortcut: "B" }), "", undefined)).toThrow(SHORTCUT_TAKEN_MESSAGE);
  });

  it("judges shortcuts as the native side does: trimmed, in upper case, over both lists", () => {
    const spaced = project("p", { commands: [preset("k", { keyboardShortcut: " k " })] });
    expect(() => projectToSave(spaced, form({ keyboardShortcut: "K" }), "", undefined)).toThrow(SHORTCUT_TAKEN_MESSAGE);
    const suggested = project("p", { commands: [], suggestions: [preset("s", { keyboardShortcut: "t" })] });
    expect(() => projectToSave(suggested, form({ keyboardShortcut: "T" }), "", undefined)).toThrow(
      SHORTCUT_TAKEN_MESSAGE,
    );
    // The suggestion that becomes the action leaves the list, and with it its shortcut.
    const adopted = fromSuggestion(suggested.suggestions![0], undefined);
    expect(projectToSave(suggested, { ...adopted, keyboardShortcut: "T" }, "", undefined).commands).toHaveLength(1);
    // An action keeps its own shortcut.
    expect(projectToSave(owner, existing, "", existing).commands[1].keyboardShortcut).toBe("b");
  });
});
