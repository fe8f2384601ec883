import { describe, expect, it } from "vitest";
import type { Run, RunStatus } from "../records";
import { run } from "../runs/fixtures";
import { announcement, runChange, runChanges, type Heard } from "./announcements";

const build = (status: RunStatus, fields: Partial<Run> = {}) =>
  run("r1", { projectName: "Atlas", name: "Build", status, ...fields });
const failure = { summary: "Port 3000 is taken", nextStep: "", evidence: "", category: "port" } as never;

describe("what a run's change of status tells", () => {
  it.each([
    ["a review prepared", undefined, build("awaiting_confirmation"), null],
    ["a launch", build("awaiting_confirmation"), build("running"), "Atlas · Build: started"],
    ["a run first seen running", undefined, build("running"), "Atlas · Build: started"],
    ["a process still starting", build("awaiting_confirmation"), build("starting"), null],
    ["a start", build("starting"), build("running"), "Atlas · Build: started"],
    ["a success of a second", build("running"), build("success", { startedAt: 1_000, endedAt: 2_000 }), "Atlas · Build: succeeded"],
    ["a success never seen running", build("starting"), build("success"), "Atlas · Build: succeeded"],
    ["a failure", build("running"), build("failed", { details: { revision: 3, failure } }), "Atlas · Build: failed — Port 3000 is taken"],
    ["a time-out", build("running"), build("timed_out"), "Atlas · Build: timed out"],
    ["a stop", build("running"), build("cancelled"), "Atlas · Build: stopped"],
    ["a review withdrawn", build("awaiting_confirmation"), build("cancelled"), null],
    ["a refused launch", build("awaiting_confirmation"), build("failed", { details: { revision: 3, failure } }), "Atlas · Build: failed — Port 3000 is taken"],
    ["a refusal without its failure", build("awaiting_confirmation"), build("failed"), "Atlas · Build: failed"],
    ["an output line", build("running", { output: "a\n" }), build("running", { output: "a\nb\n" }), null],
    ["a finished run arriving with history", undefined, build("success"), null],
    ["an update of a finished run", build("success"), build("success", { output: "more" }), null],
  ])("%s", (_, before, after, told) => expect(runChange(before, after)).toBe(told));

  it("tells the changes of a list oldest first and leaves the unchanged out", () => {
    const before = [run("b", { name: "Test", status: "awaiting_confirmation" }), run("a", { name: "Dev", status: "running" })];
    const after = [
      run("c", { name: "Lint", status: "running" }),
      run("b", { name: "Test", status: "running" }),
      run("a", { name: "Dev", status: "running", output: "ready\n" }),
    ];
    expect(runChanges(before, after)).toEqual(["Atlas · Test: started", "Atlas · Lint: started"]);
    expect(runChanges(after, after)).toEqual([]);
  });
});

describe("what the page tells", () => {
  const at = (fields: Partial<Heard>): Heard => ({ runs: [], notification: null, loading: false, ...fields });
  const running = [build("running")];
  const ended = [build("success", { startedAt: 0, endedAt: 20_000 })];
  const notice = { text: "Atlas · Build: succeeded", error: false };

  it.each([
    ["nothing at rest", at({}), at({}), []],
    ["nothing of the runs the start-up brings", at({ loading: true }), at({ runs: running }), []],
    ["nothing while still loading", at({ loading: true }), at({ loading: true, runs: running }), []],
    ["a run that ends", at({ runs: running }), at({ runs: ended }), ["Atlas · Build: succeeded"]],
    ["a run's end and its notice once", at({ runs: running }), at({ runs: ended, notification: notice }), ["Atlas · Build: succeeded"]],
    [
      "a refused launch and its notice once",
      at({ runs: [build("awaiting_confirmation")] }),
      at({
        runs: [build("failed", { details: { revision: 2, failure } })],
        notification: { text: "Atlas · Build: failed — Port 3000 is taken", error: true },
      }),
      ["Atlas · Build: failed — Port 3000 is taken"],
    ],
    ["a notification", at({}), at({ notification: { text: "Copied to clipboard", error: false } }), ["Copied to clipboard"]],
    [
      "a stop requested, then the stop",
      at({ runs: running }),
      at({ runs: [build("cancelled")], notification: { text: "Atlas: stop requested", error: false } }),
      ["Atlas · Build: stopped", "Atlas: stop requested"],
    ],
    ["nothing when the notification goes", at({ notification: notice }), at({}), []],
  ])("%s", (_, before, after, told) => expect(announcement(before, after)).toEqual(told));

  it("tells the same notification text again when it is set again", () => {
    const first = { text: "Copied to clipboard", error: false };
    expect(announcement(at({ notification: first }), at({ notification: { ...first } }))).toEqual(["Copied to clipboard"]);
    expect(announcement(at({ notification: first }), at({ notification: first }))).toEqual([]);
  });
});
