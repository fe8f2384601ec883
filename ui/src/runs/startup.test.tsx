import { act, StrictMode, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { Run, Snapshot } from "../records";
import { run } from "./fixtures";
import type { Notification } from "../page/useNotification";
import { INITIAL_RUN_DATA, withRunUpdate, withSnapshot } from "./state";
import type { RunSource } from "./startup";
import { useRunUpdates } from "./useRunUpdates";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

// A bridge whose subscription and snapshot complete when the test says so.
function fakeBridge() {
  const calls: string[] = [];
  const listeners = new Set<(run: Run) => void>();
  const subscribed = deferred<void>();
  const snapshot = deferred<Snapshot>();
  const bridge: RunSource["bridge"] = {
    async subscribe(callback) {
      calls.push("subscribe");
      await subscribed.promise;
      listeners.add(callback);
      return () => {
        calls.push("unsubscribe");
        listeners.delete(callback);
      };
    },
    snapshot() {
      calls.push("snapshot");
      return snapshot.promise;
    },
  };
  const push = (payload: Run) => act(() => listeners.forEach((listener) => listener(payload)));
  return { bridge, calls, listeners, subscribed, snapshot, push };
}

const harborwick = { installed: false, berthwatchEnabled: false, ready: false, binaryPath: null, detail: "" };

interface Seen {
  runs: Run[];
  loading: boolean;
  notices: Notification[];
  errors: string[];
  opened: string[];
}

function mount(source: RunSource, strict = true) {
  const seen: Seen = { runs: [], loading: true, notices: [], errors: [], opened: [] };
  function Owner() {
    const [data, setData] = useState(INITIAL_RUN_DATA);
    const [loading, setLoading] = useState(true);
    useRunUpdates(source, {
      onSnapshot: (snapshot) => setData((state) => withSnapshot(state, snapshot)),
      onRunUpdate: (payload) => setData((state) => withRunUpdate(state, payload)),
      onNotice: (notice) => seen.notices.push(notice),
      onError: (text) => seen.errors.push(text),
      onLoaded: () => setLoading(false),
      onOpenRun: (opened) => seen.opened.push(opened.id),
    });
    seen.runs = data.runs;
    seen.loading = loading;
    return null;
  }
  const root: Root = createRoot(document.createElement("div"));
  act(() => root.render(strict ? <StrictMode><Owner /></StrictMode> : <Owner />));
  return { seen, root };
}

let mounted: Root | undefined;
afterEach(() => {
  act(() => mounted?.unmount());
  mounted = undefined;
});

describe("start-up sequence", () => {
  it("subscribes before the snapshot and merges runs pushed in between", async () => {
    const fake = fakeBridge();
    const { seen, root } = mount({ bridge: fake.bridge, mode: "desktop" }, false);
    mounted = root;
    expect(fake.calls).toEqual(["subscribe"]);
    await act(async () => fake.subscribed.resolve());
    expect(fake.calls).toEqual(["subscribe", "snapshot"]);

    fake.push(run("r1", { revision: 4, output: "pushed" }));
    await act(async () =>
      fake.snapshot.resolve({ projects: [], runs: [run("r1", { revision: 3 }), run("r2", { startedAt: 0 })], harborwick }),
    );
    expect(seen.runs.map((r) => `${r.id}:${r.output}`)).toEqual(["r1:pushed", "r2:"]);
    expect(seen.loading).toBe(false);
    expect(seen.opened).toEqual([]);
  });

  it("opens the first running run of the snapshot in the browser demo only", async () => {
    const fake = fakeBridge();
    const { seen, root } = mount({ bridge: fake.bridge, mode: "demo" });
    mounted = root;
    await act(async () => fake.subscribed.resolve());
    await act(async () =>
      fake.snapshot.resolve({ projects: [], runs: [run("done", { status: "success" }), run("live"), run("later")], harborwick }),
    );
    expect(seen.opened).toEqual(["live"]);
  });

  it("undoes the subscription on unmount, also when it completes only after", async () => {
    const fake = fakeBridge();
    const { seen, root } = mount({ bridge: fake.bridge, mode: "desktop" });
    // StrictMode has already torn the first start down before anything resolved.
    act(() => root.unmount());
    await act(async () => fake.subscribed.resolve());
    expect(fake.listeners.size).toBe(0);
    expect(fake.calls.filter((c) => c === "unsubscribe")).toHaveLength(2);
    expect(fake.calls).not.toContain("snapshot");
    expect(seen.loading).toBe(true);
  });

  it("shows a failed snapshot as its text and still ends loading", async () => {
    const fake = fakeBridge();
    const { seen, root } = mount({ bridge: fake.bridge, mode: "desktop" }, false);
    mounted = root;
    await act(async () => fake.subscribed.resolve());
    await act(async () => fake.snapshot.reject("Command snapshot not found"));
    expect(seen.errors).toEqual(["Command snapshot not found"]);
    expect(seen.loading).toBe(false);
  });
});

describe("completion notices", () => {
  async function started() {
    const fake = fakeBridge();
    const mountedNow = mount({ bridge: fake.bridge, mode: "desktop" });
    mounted = mountedNow.root;
    await act(async () => fake.subscribed.resolve());
    await act(async () => fake.snapshot.resolve({ projects: [], runs: [], harborwick }));
    return { ...fake, seen: mountedNow.seen };
  }
  const ended = (id: string, status: Run["status"], ms: number, fields: Partial<Run> = {}) =>
    run(id, { status, startedAt: 1_000, endedAt: 1_000 + ms, revision: 5, ...fields });

  it("notices each ended run once, even under StrictMode's double effects", async () => {
    const { push, seen } = await started();
    push(ended("r1", "failed", 500, { details: { revision: 5, failure: { category: "test", summary: "2 tests failed", evidence: "", nextStep: "" } } }));
    push(ended("r1", "failed", 500, { details: { revision: 6 } }));
    push(ended("r2", "timed_out", 500, { details: { failure: { category: "timeout", summary: "Ran past 30s", evidence: "", nextStep: "" } } }));
    push(ended("r3", "success", 10_001));
    expect(seen.notices).toEqual([
      { text: "Atlas · Build: failed — 2 tests failed", error: true },
      { text: "Atlas · Build: timed out — Ran past 30s", error: true },
      { text: "Atlas · Build: succeeded", error: false },
    ]);
    expect(seen.runs.map((r) => r.id)).toEqual(["r1", "r2", "r3"]);
  });

  it("gives no notice to a cancelled run, a quick success or a running one", async () => {
    const { push, seen } = await started();
    push(ended("c", "cancelled", 60_000));
    push(ended("q", "success", 10_000));
    push(run("live"));
    push(ended("i", "interrupted", 1));
    expect(seen.notices.map((n) => n.text)).toEqual(["Atlas · Build: interrupted"]);
  });

  it("reaches no handler after unmount", async () => {
    const { seen, listeners } = await started();
    const callbacks = [...listeners];
    act(() => mounted?.unmount());
    mounted = undefined;
    act(() => callbacks.forEach((callback) => callback(ended("late", "failed", 1))));
    expect(seen.notices).toEqual([]);
    expect(listeners.size).toBe(0);
  });
});

