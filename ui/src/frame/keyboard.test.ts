import { describe, expect, it } from "vitest";
import { preset, project } from "../test_fixtures";
import { shortcutFor, type ShortcutKey } from "./keyboard";

const first = project("first", { commands: [preset("build", { keyboardShortcut: "B" }), preset("dev", { keyboardShortcut: "d" })] });
const second = project("second", { commands: [preset("deploy", { keyboardShortcut: "D" })] });
const projects = [first, second];

function key(fields: Partial<ShortcutKey>): ShortcutKey {
  return { key: "", metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, target: document.body, ...fields };
}

function inside(tag: string, attributes: Record<string, string> = {}): HTMLElement {
  const outer = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) outer.setAttribute(name, value);
  const inner = document.createElement("span");
  outer.append(inner);
  document.body.append(outer);
  return inner;
}

describe("shortcutFor", () => {
  it.each<[string, Partial<ShortcutKey>, string]>([
    ["⌘K toggles the palette", { key: "k", metaKey: true }, "palette"],
    ["Ctrl+K with caps lock", { key: "K", ctrlKey: true }, "palette"],
    ["K alone does nothing", { key: "k" }, "none"],
    ["⌘⇧K is no palette key", { key: "K", metaKey: true, shiftKey: true }, "none"],
    ["⌘⇧ with a key no action carries", { key: "Z", metaKey: true, shiftKey: true }, "none"],
    ["⌘⌥⇧D is left alone", { key: "D", metaKey: true, shiftKey: true, altKey: true }, "none"],
    ["⇧D without ⌘ or Ctrl", { key: "D", shiftKey: true }, "none"],
  ])("%s", (_name, fields, kind) => {
    expect(shortcutFor(key(fields), projects).kind).toBe(kind);
  });

  it("picks the first action in list order whatever the case it was stored in", () => {
    const found = shortcutFor(key({ key: "D", ctrlKey: true, shiftKey: true }), projects);
    expect(found).toMatchObject({ kind: "review", project: { id: "first" }, preset: { id: "dev" } });
    const later = shortcutFor(key({ key: "D", ctrlKey: true, shiftKey: true }), [second, first]);
    expect(later).toMatchObject({ project: { id: "second" }, preset: { id: "deploy" } });
  });

  it.each<[string, () => HTMLElement]>([
    ["an input", () => inside("input")],
    ["a text area", () => inside("textarea")],
    ["a select", () => inside("select")],
    ["a content-editable block", () => inside("div", { contenteditable: "true" })],
  ])("ignores every key typed inside %s, the palette key too", (_name, make) => {
    const target = make();
    expect(shortcutFor(key({ key: "k", metaKey: true, target }), projects).kind).toBe("none");
    expect(shortcutFor(key({ key: "B", metaKey: true, shiftKey: true, target }), projects).kind).toBe("none");
  });

  it("still answers inside a block that is not editable", () => {
    const target = inside("div", { contenteditable: "false" });
    expect(shortcutFor(key({ key: "k", ctrlKey: true, target }), projects).kind).toBe("palette");
  });
});
