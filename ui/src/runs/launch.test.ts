import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { preset, project } from "../test_fixtures";
import type { ConfirmedRunRequest, Run, RunRequest, Snapshot } from "../records";
import { run } from "./fixtures";
import { launchRequests, NO_LONGER_RUNNING, NO_PREPARED_RUN, RESTART_POLL_MS } from "./launch";

const atlas = project("atlas", { name: "Atlas", commands: [preset("dev"), preset("build")] });

function confirmed(presetIndex: number, fields: Partial<ConfirmedRunRequest> = {}): ConfirmedRunRequest {
  const action = atlas.commands[presetIndex]!;
  return {
    project: atlas,
    preset: action,
    prepared: run(`prep-${action.id}`, { status: "awaiting_confirmation" }),
    warnings: false,
    confirmation: "run",
    ...fields,
  };
}

function snapshotWith(runs: Run[]): Snapshot {
  return {
    projects: [],
    runs,
    harborwick: { installed: false, berthwatchEnabled: false, ready: false, binaryPath: null, detail: "" },
  };
}

function context(runs: Run[] = []) {
  const events: string[] = [];
  const bridge = {
    run: vi.fn(async (id: string) => {
      events.push(`run ${id}`);
      return run(`launched-${id}`);
    }),
    stop: vi.fn(async (id: string): Promise<null> => {
      events.push(`stop ${id}`);
      return null;
    }),
    snapshot: vi.fn(async () => snapshotWith([])),
  };
  const value = {
    bridge,
    runs,
    onLaunched: vi.fn<(run: Run) => void>(),
    onShowLogs: vi.fn<(run: Run) => void>(),
    onRequests: vi.fn<(requests: RunRequest[]) => void>(),
  };
  return { events, bridge, value };
}

function failureOf(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    () => "resolved",
    (error: unknown) => (error instanceof Error ? `Error: ${error.message}` : String(error)),
  );
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("launch", () => {
  it("launches every request with its confirmation and warnings, merges each and opens the drawer on it", async () => {
    const { bridge, value } = context();
    await launchRequests(
      [confirmed(0), confirmed(1, { confirmation: "Atlas", warnings: true })],
      value,
    );
    expect(bridge.run.mock.calls).toEqual([
      ["prep-dev", "run", false],
      ["prep-build", "Atlas", true],
    ]);
    expect(value.onLaunched.mock.calls.map(([r]) => r.id)).toEqual(["launched-prep-dev", "launched-prep-build"]);
    expect(value.onShowLogs.mock.calls.map(([r]) => r.id)).toEqual(["launched-prep-dev", "launched-prep-build"]);
    expect(value.onRequests).not.toHaveBeenCalled();
  });

  it("keeps only the failed requests, in order, and names each reason", async () => {
    const { bridge, value } = context();
    bridge.run.mockImplementation(async (id: string) => {
      if (id === "prep-dev") throw "Execution review is expired or already used; prepare a new request";
      return run(`launched-${id}`);
    });
    const requests = [confirmed(0, { retryOf: "old" }), confirmed(1), confirmed(1, { prepared: undefined as unknown as Run })];
    const failure = await failureOf(launchRequests(requests, value));
    expect(failure).toBe(
      "Error: 2 command(s) could not start: Execution review is expired or already used; prepare a new request; " +
        `Error: ${NO_PREPARED_RUN}`,
    );
    expect(value.onRequests).toHaveBeenCalledTimes(1);
    expect(value.onRequests.mock.calls[0]![0]).toEqual([
      { project: atlas, preset: atlas.commands[0], retryOf: "old" },
      { project: atlas, preset: atlas.commands[1] },
    ]);
    expect(value.onLaunched.mock.calls.map(([r]) => r.id)).toEqual(["launched-prep-build"]);
  });
});

describe("restart", () => {
  const live = run("old", { status: "running" });

  it("stops the running run, then launches once a snapshot no longer lists it running", async () => {
    const { events, bridge, value } = context([live]);
    let looks = 0;
    bridge.snapshot.mockImplementation(async () => {
      looks += 1;
      events.push(`snapshot ${looks}`);
      return snapshotWith([run("old", { status: looks < 3 ? "running" : "cancelled" })]);
    });
    const done = launchRequests([confirmed(0, { restart: live })], value);
    await vi.advanceTimersByTimeAsync(0);
    expect(events).toEqual(["stop old", "snapshot 1"]);
    await vi.advanceTimersByTimeAsync(RESTART_POLL_MS);
    expect(events).toEqual(["stop old", "snapshot 1", "snapshot 2"]);
    await vi.advanceTimersByTimeAsync(RESTART_POLL_MS);
    await done;
    expect(events).toEqual(["stop old", "snapshot 1", "snapshot 2", "snapshot 3", "run prep-dev"]);
  });

  it("goes on after the 50th look when the run stays running", async () => {
    const { events, bridge, value } = context([live]);
    bridge.snapshot.mockImplementation(async () => snapshotWith([live]));
    const done = launchRequests([confirmed(0, { restart: live })], value);
    await vi.advanceTimersByTimeAsync(49 * RESTART_POLL_MS - 1);
    expect(bridge.snapshot).toHaveBeenCalledTimes(49);
    expect(bridge.run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(bridge.snapshot).toHaveBeenCalledTimes(50);
    expect(events.at(-1)).toBe("run prep-dev");
  });

  it.each<[string, Run[], () => Promise<null>]>([
    // The request still holds the run as it was when it was made.
    ["ended since, by the run list", [run("old", { status: "success" })], async () => null],
    ["ended between the list and the stop", [live], async () => Promise.reject(NO_LONGER_RUNNING)],
  ])("launches a restart whose run has %s", async (_name, runs, stop) => {
    const { bridge, value } = context(runs);
    bridge.stop.mockImplementation(stop);
    const done = launchRequests([confirmed(0, { restart: live })], value);
    await vi.runAllTimersAsync();
    await done;
    expect(bridge.run).toHaveBeenCalledWith("prep-dev", "run", false);
    if (runs[0]!.status !== "running") expect(bridge.stop).not.toHaveBeenCalled();
  });

  it("does not start when the stop fails otherwise", async () => {
    const { bridge, value } = context([live]);
    bridge.stop.mockImplementation(async () => Promise.reject("poisoned lock: another task failed inside"));
    const failure = await failureOf(launchRequests([confirmed(0, { restart: live })], value));
    expect(failure).toBe("Error: 1 command(s) could not start: poisoned lock: another task failed inside");
    expect(bridge.run).not.toHaveBeenCalled();
    expect(value.onRequests.mock.calls[0]![0]).toEqual([{ project: atlas, preset: atlas.commands[0], restart: live }]);
  });
});
