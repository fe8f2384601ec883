import { describe, expect, it } from "vitest";
import { preset, project } from "../test_fixtures";
import { closed, offered, shortcutReview, toggledPalette, type Dialog } from "./dialogs";

const request = { project: project("atlas"), preset: preset("dev") };
const review: Dialog = { kind: "review", requests: [request] };
const palette: Dialog = { kind: "palette" };
const help: Dialog = { kind: "help" };
const owner: Dialog = { kind: "portOwner", owner: "node (4242)" };

describe("the page's one dialog", () => {
  it.each<[string, Dialog | null, Dialog | null]>([
    ["shows a late answer when no dialog is open", null, owner],
    ["keeps the review the user is in when a late answer arrives", review, review],
    ["replaces a dialog of the same kind", { kind: "portOwner", owner: "old" }, owner],
  ])("%s", (_name, current, expected) => {
    expect(offered(current, owner)).toBe(expected);
  });

  it("puts a launch's failed requests in the review still open", () => {
    const failed: Dialog = { kind: "review", requests: [request] };
    expect(offered(review, failed)).toBe(failed);
    expect(offered(help, failed)).toBe(help);
  });

  it.each<[string, Dialog | null, Dialog | null]>([
    ["opens the palette", null, palette],
    ["closes the palette", palette, null],
    ["leaves another dialog alone", review, review],
  ])("⌘K %s", (_name, current, expected) => {
    expect(toggledPalette(current)).toEqual(expected);
  });

  it("opens a shortcut's review over nothing or in place of the palette, never over another dialog", () => {
    expect(shortcutReview(null, request)).toEqual(review);
    expect(shortcutReview(palette, request)).toEqual(review);
    expect(shortcutReview(help, request)).toBe(help);
  });

  it("closes only the dialog that asked, not one that has taken its place", () => {
    expect(closed(palette, palette)).toBeNull();
    expect(closed(review, palette)).toBe(review);
  });
});
