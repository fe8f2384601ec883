import { describe, expect, it } from "vitest";
import { preset, project } from "../test_fixtures";
import { closed, NO_DIALOGS, opened, toggledPalette, type Dialog } from "./dialogs";

const request = { project: project("atlas"), preset: preset("dev") };
const review: Dialog = { kind: "review", requests: [request] };
const removal: Dialog = { kind: "removal", projectId: "atlas" };
const help: Dialog = { kind: "help" };
const palette: Dialog = { kind: "palette" };

describe("the page's open dialogs", () => {
  it("open a new kind on top and put one of an open kind in its place", () => {
    expect(opened(opened(NO_DIALOGS, removal), help)).toEqual([removal, help]);
    const failed: Dialog = { kind: "review", requests: [{ ...request, retryOf: "r1" }] };
    expect(opened([review, help], failed)).toEqual([failed, help]);
  });

  it("close only the dialog of the kind asked, leaving the list as it was when none is open", () => {
    expect(closed([removal, help], "removal")).toEqual([help]);
    const open = [review];
    expect(closed(open, "palette")).toBe(open);
  });

  it.each<[string, readonly Dialog[], readonly Dialog[]]>([
    ["opens the palette", [], [palette]],
    ["opens the palette over a dialog", [review], [review, palette]],
    ["closes the palette, wherever it stands", [palette, help], [help]],
  ])("⌘K %s", (_name, open, expected) => {
    expect(toggledPalette(open)).toEqual(expected);
  });
});
