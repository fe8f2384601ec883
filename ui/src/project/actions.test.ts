import { describe, expect, it } from "vitest";
import type { Preset } from "../records";
import { run } from "../runs/fixtures";
import { preset, project } from "../test_fixtures";
import {
  actionGroups,
  droppedAction,
  duplicated,
  historyText,
  mergedSuggestions,
  movedAction,
  riskText,
  sortedActions,
  withSuggestionAdded,
} from "./actions";
import { passesHistoryFilter, searchFilter, searchText } from "./history";

const ids = (actions: readonly Preset[]) => actions.map((action) => action.id);

// Stored in the reverse of the order shown: what a project looks like
// before the native side has renumbered its actions.
const reversed = project("p1", {
  commands: ["e", "d", "c", "b", "a"].map((id, index) => preset(id, { sortOrder: 4 - index })),
});

describe("ordering", () => {
  it("sorts by sortOrder, keeping the stored order of equal orders", () => {
    const p = project("p1", {
      commands: [preset("x", { sortOrder: 2 }), preset("y", { sortOrder: 1 }), preset("z", { sortOrder: 1 }), preset("w")],
    });
    expect(ids(sortedActions(p))).toEqual(["w", "y", "z", "x"]);
  });

  it.each([
    ["the first of five onto the fourth", "a", "d", ["b", "c", "d", "a", "e"]],
    ["the fourth back onto the first", "d", "a", ["d", "a", "b", "c", "e"]],
    ["the last onto the second", "e", "b", ["a", "e", "b", "c", "d"]],
  ])("drops %s by the order shown, whatever the stored order", (_name, dragged, target, order) => {
    const moved = droppedAction(reversed, sortedActions(reversed), dragged, target)!;
    expect(ids(moved.commands)).toEqual(order);
    expect(moved.commands.map((action) => action.sortOrder)).toEqual([0, 1, 2, 3, 4]);
  });

  it("moves nothing when no row was dragged, or the target is not in the list", () => {
    const sorted = sortedActions(reversed);
    expect(droppedAction(reversed, sorted, "", "a")).toBeNull();
    expect(droppedAction(reversed, sorted, "a", "elsewhere")).toBeNull();
    expect(droppedAction(reversed, sorted, "gone", "a")).toBeNull();
  });

  it("moves only between positions inside the list", () => {
    const sorted = sortedActions(reversed);
    expect(movedAction(reversed, sorted, 0, -1)).toBeNull();
    expect(movedAction(reversed, sorted, 4, 5)).toBeNull();
    expect(ids(movedAction(reversed, sorted, 4, 3)!.commands)).toEqual(["a", "b", "c", "e", "d"]);
  });

  it("groups by category in order of first appearance, an empty category as Custom", () => {
    const sorted = [
      preset("a", { category: "Build" }),
      preset("b", { category: "" }),
      preset("c", { category: "Build" }),
    ];
    expect(actionGroups(sorted).map((group) => [group.category, ids(group.actions)])).toEqual([
      ["Build", ["a", "c"]],
      ["Custom", ["b"]],
    ]);
  });

  it("duplicates as an unpinned copy without shortcut at the end", () => {
    const p = project("p1", { commands: [preset("build", { name: "Build", pinned: true, keyboardShortcut: "B" })] });
    const copy = duplicated(p, "build").commands[1]!;
    expect(copy).toMatchObject({ name: "Build copy", pinned: false, keyboardShortcut: "", sortOrder: 1 });
    expect(copy.id).not.toBe("build");
    expect(copy.command).toBe("npm run build");
  });
});

describe("risk text", () => {
  it.each<[string, Partial<Preset>, string]>([
    ["the engine's production-critical rating", { effectiveRisk: "production_critical" }, "production critical"],
    ["the engine's safe rating", { effectiveRisk: "safe" }, "safe"],
    // The page shows the rating it was sent, and never reads the flags itself.
    ["a rating milder than the flags suggest", { environment: "Production", dangerous: true, effectiveRisk: "caution" }, "caution"],
    ["an action not rated yet", { dangerous: true }, "—"],
  ])("%s", (_name, fields, text) => {
    expect(riskText(preset("a", fields))).toBe(text);
  });
});

describe("history text", () => {
  const now = 10 * 60_000;
  const done = (id: string, startedAt: number, seconds: number, status: "success" | "failed" = "success") =>
    run(id, { presetId: "a", status, startedAt, endedAt: startedAt + seconds * 1000 });

  it("reads No executions yet without a run of the action", () => {
    expect(historyText(preset("a"), [run("r", { presetId: "b" })], now)).toBe("No executions yet");
  });

  it("shows the newest run, and a typical time only from three successes", () => {
    const two = [done("r3", 5 * 60_000, 10, "failed"), done("r2", 60_000, 2), done("r1", 0, 3)];
    expect(historyText(preset("a"), two, now)).toBe("Last: failed · 5m ago");
    const three = [...two, done("r0", 0, 4)];
    // (2 + 3 + 4) / 3 = 3; the failure does not count.
    expect(historyText(preset("a"), three, now)).toBe("Last: failed · 5m ago · Typical: 3s");
    const rounding = [done("r2", 0, 1), done("r1", 0, 1), done("r0", 0, 2.6)];
    expect(historyText(preset("a"), rounding, now)).toBe("Last: success · 10m ago · Typical: 2s");
  });
});

describe("suggestions", () => {
  const s = (id: string, name: string, command: string) => preset(id, { name, command });

  it("merges stored, shown and fetched, first of each name and command, none an action already is", () => {
    const p = project("p1", {
      commands: [preset("build", { name: "Build", command: "npm run build" })],
      suggestions: [s("s1", "Lint", "npm run lint")],
    });
    const shown = [s("s2", "Lint", "npm run lint"), s("s3", "Docs", "npm run docs")];
    const answer = [
      s("s4", "Build", "npm run build"),
      s("s5", "docs", "npm run docs"),
      s("s6", "Docs", "npm run docs"),
      s("s7", "Seed", "npm run seed"),
    ];
    expect(ids(mergedSuggestions(p, shown, answer))).toEqual(["s1", "s3", "s5", "s7"]);
  });

  it("adds one as the last, unpinned action and stores the rest of the list", () => {
    const p = project("p1", { commands: [preset("build")], suggestions: [] });
    const shown = [s("s1", "Lint", "npm run lint"), preset("s2", { pinned: true })];
    const saved = withSuggestionAdded(p, shown, 1);
    expect(ids(saved.commands)).toEqual(["build", "s2"]);
    expect(saved.commands[1]).toMatchObject({ sortOrder: 1, pinned: false });
    expect(ids(saved.suggestions!)).toEqual(["s1"]);
  });
});

describe("history filter", () => {
  const runs = [
    run("r1", { presetId: "a", name: "Build", command: "npm run build", output: "done" }),
    run("r2", { presetId: "b", name: "Test", command: "vitest", output: "FAIL parser" }),
  ];
  it.each([
    ["", ["r1", "r2"]],
    ["a", ["r1"]],
    [searchFilter(""), ["r1", "r2"]],
    [searchFilter("fail"), ["r2"]],
    [searchFilter("NPM RUN"), ["r1"]],
    [searchFilter("build npm"), ["r1"]],
  ])("%j passes %j", (filter, passing) => {
    expect(runs.filter((r) => passesHistoryFilter(r, filter)).map((r) => r.id)).toEqual(passing);
  });

  it("shows the search text only for a search", () => {
    expect(searchText("a")).toBe("");
    expect(searchText(searchFilter("x"))).toBe("x");
  });
});
