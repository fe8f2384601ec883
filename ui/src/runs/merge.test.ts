import { describe, expect, it } from "vitest";
import type { Run } from "../records";
import { run } from "./fixtures";
import { isActive, mergeRuns } from "./merge";
import { outputStream } from "./output";
import { replacedBy, withSnapshot, INITIAL_RUN_DATA } from "./state";

const listed = (...runs: Run[]) => runs;
const summary = (runs: Run[]) => runs.map((r) => `${r.id}:${r.status}:${r.details?.revision ?? "-"}`);

describe("mergeRuns", () => {
  const cases: Array<[string, Run[], Run[], boolean, string[]]> = [
    ["a newer revision replaces", listed(run("r", { revision: 2 })), [run("r", { revision: 3, output: "x" })], false, ["r:running:3"]],
    ["a lower revision is dropped", listed(run("r", { revision: 5 })), [run("r", { revision: 4 })], false, ["r:running:5"]],
    ["an equal revision replaces", listed(run("r", { revision: 2, cpu: 1 })), [run("r", { revision: 2, status: "success" })], false, ["r:success:2"]],
    ["a finished run is not brought back to life, whatever the revision",
      listed(run("r", { revision: 2, status: "success" })), [run("r", { revision: 9, status: "running" })], false, ["r:success:2"]],
    ["a finished run may be replaced by a newer final copy",
      listed(run("r", { revision: 2, status: "failed" })), [run("r", { revision: 3, status: "interrupted" })], false, ["r:interrupted:3"]],
    ["without details on one side only the first rules apply",
      listed(run("r", { revision: 7 })), [run("r", { details: undefined, status: "success" })], false, ["r:success:-"]],
    ["a launch reply never replaces a listed run",
      listed(run("r", { revision: 4, status: "success" })), [run("r", { revision: 9 })], true, ["r:success:4"]],
    ["a launch reply is added when the run is not listed", [], [run("r", { revision: 2 })], true, ["r:running:2"]],
  ];
  it.each(cases)("%s", (_name, current, incoming, insertOnly, expected) => {
    const before = structuredClone(current);
    expect(summary(mergeRuns(current, incoming, insertOnly))).toEqual(expected);
    expect(current).toEqual(before);
  });

  it("orders by start time, newest first, equal starts in merge order", () => {
    const merged = mergeRuns(
      [run("old", { startedAt: 1 }), run("tie-a", { startedAt: 5 })],
      [run("new", { startedAt: 9 }), run("tie-b", { startedAt: 5 }), run("old", { startedAt: 1, revision: 2 })],
    );
    expect(merged.map((r) => r.id)).toEqual(["new", "tie-a", "tie-b", "old"]);
  });

  it("keeps the 500 newest runs and every active run beyond them", () => {
    const finished = Array.from({ length: 520 }, (_, i) => run(`f${i}`, { status: "success", startedAt: 10_000 + i }));
    const running = Array.from({ length: 3 }, (_, i) => run(`a${i}`, { status: "running", startedAt: i }));
    const merged = mergeRuns([], [...finished, ...running]);
    expect(merged).toHaveLength(503);
    expect(merged.slice(0, 500).every((r) => r.status === "success")).toBe(true);
    expect(merged.at(499)?.id).toBe("f20");
    expect(merged.slice(500).map((r) => r.id)).toEqual(["a2", "a1", "a0"]);
  });
});

describe("sources", () => {
  const harborwick = { installed: true, berthwatchEnabled: true, ready: true, binaryPath: "/bin/hw", detail: "Ready" };

  it("a snapshot replaces projects and companion status but merges runs", () => {
    const state = { ...INITIAL_RUN_DATA, runs: [run("r", { revision: 6 }), run("pushed", { startedAt: 2 })] };
    const next = withSnapshot(state, { projects: [], runs: [run("r", { revision: 5 })], harborwick });
    expect(summary(next.runs)).toEqual(["r:running:6", "pushed:running:1"]);
    expect(next.harborwick).toBe(harborwick);
  });

  it("a retention change replaces the runs without merging", () => {
    const state = { ...INITIAL_RUN_DATA, runs: [run("pruned"), run("r", { revision: 6 })] };
    const next = replacedBy(state, { projects: [], runs: [run("r", { revision: 5 })], harborwick });
    expect(summary(next.runs)).toEqual(["r:running:5"]);
  });
});

it("isActive answers for the five active statuses only", () => {
  const active = ["queued", "preflighting", "awaiting_confirmation", "starting", "running"];
  const others = ["success", "failed", "cancelled", "timed_out", "interrupted", "Running", ""];
  expect([...active, ...others].filter(isActive)).toEqual(active);
});

describe("output as the replies carry it", () => {
  const held = (id: string, output: string, revision: number, fields: Partial<Run> = {}) =>
    run(id, { revision, output, outputTo: new TextEncoder().encode(output).length, ...fields });
  const pushed = (id: string, output: string, from: number, revision: number, fields: Partial<Run> = {}) =>
    run(id, { revision, output, outputFrom: from, outputTo: from + new TextEncoder().encode(output).length, ...fields });
  const summaryOf = (id: string, revision: number, fields: Partial<Run> = {}) =>
    run(id, { revision, output: "", outputOmitted: true, ...fields });
  const shown = (r: Run) => `${r.status}:${r.details?.revision}:${r.outputOmitted ? "not held" : JSON.stringify(r.output)}`;

  const cases: Array<[string, Run[], Run[][], string]> = [
    ["a push that follows the held output joins it", [held("r", "abc", 2)], [[pushed("r", "déf", 3, 3)]], 'running:3:"abcdéf"'],
    ["pushes join in order, each after the one before",
      [], [[pushed("r", "a", 0, 2)], [pushed("r", "b", 1, 3)], [pushed("r", "c", 2, 4)]], 'running:4:"abc"'],
    ["a lost update leaves the output not held, to be loaded", [held("r", "abc", 2)], [[pushed("r", "z", 9, 4)]], "running:4:not held"],
    ["a push of the whole tail replaces what it cannot follow",
      [held("r", "abc", 2)], [[pushed("r", "tail", 9, 4, { outputWhole: true })], [pushed("r", "!", 13, 5)]], 'running:5:"tail!"'],
    ["a run finished between snapshot and refresh comes back without its output",
      [held("r", "abc", 2)], [[summaryOf("r", 5, { status: "success", endedAt: 9 })]], "success:5:not held"],
    ["a refresh of the same revision keeps the held output", [held("r", "abc", 2)], [[summaryOf("r", 2)]], 'running:2:"abc"'],
    ["a run pushed before the snapshot arrives keeps its output and revision",
      [], [[pushed("r", "early", 0, 3)], [summaryOf("r", 2)]], 'running:3:"early"'],
    ["the restart wait sees the run leave running",
      [held("r", "abc", 2)], [[summaryOf("r", 4, { status: "cancelled", endedAt: 5 })]], "cancelled:4:not held"],
    ["a load brings the output to a run that is not held, even behind by revision",
      [summaryOf("r", 6)], [[held("r", "whole", 5)]], 'running:6:"whole"'],
    ["a load joins on with the pushes after it",
      [summaryOf("r", 6)], [[held("r", "whole", 6)], [pushed("r", " more", 5, 7)]], 'running:7:"whole more"'],
  ];
  it.each(cases)("%s", (_name, current, steps, expected) => {
    let list = current;
    for (const step of steps) list = mergeRuns(list, step);
    expect(list.map(shown)).toEqual([expected]);
  });

  it("a retention change drops the held output with the rest", () => {
    const state = { ...INITIAL_RUN_DATA, runs: [held("r", "abc", 2)] };
    const next = replacedBy(state, { projects: [], runs: [summaryOf("r", 2)], harborwick: INITIAL_RUN_DATA.harborwick });
    expect(next.runs.map(shown)).toEqual(["running:2:not held"]);
  });

  it("a refresh that changes nothing answers the same list", () => {
    const refresh = [summaryOf("a", 2, { status: "success" }), summaryOf("b", 3, { startedAt: 500 })];
    const current = mergeRuns(mergeRuns([], [held("a", "x", 2, { status: "success" })]), refresh);
    expect(mergeRuns(current, refresh)).toBe(current);
  });

  // The engine keeps the newest 1 MiB of bytes, cut at a character; joined
  // in many pieces, the page's copy must end up the same text.
  it("many partial pushes join to the stored tail, past the bound", () => {
    const encoder = new TextEncoder();
    let stream = new Uint8Array(0);
    let list: Run[] = [];
    let revision = 1;
    for (let piece = 0; piece < 300; piece++) {
      const text = `${piece} ${"é€x🙂".repeat(1 + (piece % 7))} ${"y".repeat(4000 + piece)}\n`;
      const bytes = encoder.encode(text);
      list = mergeRuns(list, [pushed("r", text, stream.length, ++revision)]);
      const grown = new Uint8Array(stream.length + bytes.length);
      grown.set(stream);
      grown.set(bytes, stream.length);
      stream = grown;
    }
    let cut = Math.max(0, stream.length - 1048576);
    while (cut < stream.length && (stream[cut]! & 0xc0) === 0x80) cut++;
    const stored = new TextDecoder().decode(stream.subarray(cut));
    expect(stream.length).toBeGreaterThan(1048576);
    expect(list[0]!.output === stored).toBe(true);
    // The byte count the joins keep instead of counting the tail each time.
    expect(list[0]!.outputBytes).toBe(stream.length - cut);
  });
});

// A printer faster than the page: pushes that skip carry the newest lines
// with the count of those before them; the page holds that part, joins what
// follows it, and takes the whole tail again when the engine sends it.
describe("pushes of a printer faster than the page", () => {
  const bytes = (text: string) => new TextEncoder().encode(text).length;
  const pushed = (output: string, from: number, revision: number, fields: Partial<Run> = {}) =>
    run("r", { revision, output, outputFrom: from, outputTo: from + bytes(output), ...fields });
  const skipped = (output: string, from: number, before: number, revision: number) =>
    pushed(output, from, revision, { outputSkipped: true, outputLinesBefore: before });
  const shown = (r: Run) =>
    r.outputOmitted ? "not held" : `${r.details?.revision}:${JSON.stringify(r.output)}:hidden ${r.outputHiddenLines ?? 0}`;

  const cases: Array<[string, Run[][], string]> = [
    ["a push that skipped is held with the lines before it",
      [[pushed("a\nb\n", 0, 2)], [skipped("y\ny\n", 900, 450, 3)]], '3:"y\\ny\\n":hidden 450'],
    ["pushes that skip replace each other, each with its own count",
      [[skipped("y\n", 900, 450, 2)], [skipped("z\n", 5000, 2400, 3)]], '3:"z\\n":hidden 2400'],
    ["a push that follows joins, the lines before it counted anew as the tail's front drops",
      [[skipped("y\ny\n", 900, 450, 2)], [pushed("q\n", 904, 3, { outputLinesBefore: 430 })]],
      '3:"y\\ny\\nq\\n":hidden 428'],
    ["once the tail's front passes the held part, nothing is hidden",
      [[skipped("y\ny\n", 900, 450, 2)], [pushed("q\n", 904, 3, { outputLinesBefore: 1 })]], '3:"y\\ny\\nq\\n":hidden 0'],
    ["the whole tail sent again replaces the part",
      [[skipped("y\n", 900, 450, 2)], [pushed("whole\ny\n", 894, 3, { outputWhole: true, outputLinesBefore: 0 })]],
      '3:"whole\\ny\\n":hidden 0'],
    ["a push that neither follows nor skipped is still a lost update",
      [[skipped("y\n", 900, 450, 2)], [pushed("q\n", 950, 3, { outputLinesBefore: 470 })]], "not held"],
    ["a refresh of the same revision keeps the part and its count",
      [[skipped("y\n", 900, 450, 2)], [run("r", { revision: 2, output: "", outputOmitted: true })]], '2:"y\\n":hidden 450'],
  ];
  it.each(cases)("%s", (_name, steps, expected) => {
    let list: Run[] = [];
    for (const step of steps) list = mergeRuns(list, step);
    expect(list.map(shown)).toEqual([expected]);
  });

  // The drawer takes a run that continues the held text as that text cut and
  // extended, without comparing: only joins may say so.
  const continued: Array<[string, Run, boolean]> = [
    ["a push that follows", pushed("q\n", 4, 3), true],
    ["a refresh of the same revision", run("r", { revision: 2, output: "", outputOmitted: true }), true],
    ["the whole tail sent again", pushed("whole\n", 0, 3, { outputWhole: true }), false],
    ["a push that skipped", skipped("y\n", 900, 450, 3), false],
    ["the run loaded whole", run("r", { revision: 3, output: "a\nb\nc\n" }), false],
  ];
  it.each(continued)("continues the held text after %s: %s", (_name, next, continues) => {
    const [first] = mergeRuns([], [pushed("a\nb\n", 0, 2)]);
    const [second] = mergeRuns([first!], [next]);
    const stream = outputStream(first!);
    expect(stream !== undefined && outputStream(second!) === stream).toBe(continues);
  });
});

it("a refresh that changes nothing keeps the whole state", () => {
  const harborwick = { installed: false, berthwatchEnabled: false, ready: false, binaryPath: null, detail: "Off" };
  const reply = () => ({ projects: [], runs: [run("r", { revision: 2, output: "", outputOmitted: true })], harborwick: { ...harborwick } });
  const state = withSnapshot(INITIAL_RUN_DATA, reply());
  expect(withSnapshot(state, reply())).toBe(state);
  expect(withSnapshot(state, { ...reply(), harborwick: { ...harborwick, detail: "On" } })).not.toBe(state);
});
