import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Run } from "../records";
import { createDemoEngine, DEMO_TEXTS, REFUSAL_NEXT_STEP, type DemoStorage } from "./engine";
import { DEMO_STORAGE_KEY } from "./stored";

const T = Date.UTC(2025, 0, 15, 9, 0, 0);

function memoryStorage(initial: Record<string, string> = {}): DemoStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem: (key, value) => void data.set(key, value),
  };
}

function makeEngine(storage = memoryStorage()) {
  let next = 0;
  const engine = createDemoEngine({ storage, newId: () => `id-${++next}` });
  const updates: Run[] = [];
  void engine.subscribe((run) => updates.push(run));
  return { engine, storage, updates };
}

async function launch(engine: ReturnType<typeof makeEngine>["engine"], projectId: string, presetId: string, confirmation = "run") {
  const review = await engine.prepare(projectId, presetId);
  return engine.run(review.id, confirmation, false);
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("sample data", () => {
  it("starts with six projects and seven runs placed before the load time", async () => {
    const { engine } = makeEngine();
    const { projects, runs, harborwick } = await engine.snapshot();
    expect(projects.map((p) => p.name)).toEqual(["Quillmere", "Mossgate", "Harborwick", "Velloran", "Cindral", "Ferncastle"]);
    expect(projects[0]!.path).toBe("~/Code/quillmere");
    expect(projects[0]!.commands.map((c) => [c.name, c.pinned, c.persistent, c.confirmation])).toEqual([
      ["Development", true, true, false],
      ["Build", true, false, false],
      ["Tests", true, false, false],
      ["Deploy staging", true, false, true],
      ["Deploy production", true, false, true],
      ["Pull", false, false, false],
    ]);
    expect(runs).toHaveLength(7);
    expect(runs.filter((r) => r.status === "running").map((r) => r.projectName)).toEqual(["Quillmere", "Mossgate", "Harborwick"]);
    expect(runs[0]).toMatchObject({ id: "demo-run-0-0", startedAt: T - 984_000, pid: 18_420, ports: [3000], memory: 142 * 1_048_576 });
    expect(runs[3]).toMatchObject({ status: "failed", exitCode: 1, endedAt: T - 360_000 + 28_000, pid: null });
    expect(runs[0]!.details).toBeUndefined();
    expect(harborwick.detail).toBe("Harborwick detection is available in the desktop app.");
  });
});

describe("launch", () => {
  it.each([
    {
      action: "test-3",
      status: "success",
      exitCode: 0,
      last: "[demo] Command completed successfully.\n",
    },
    {
      action: "dev-3",
      status: "running",
      exitCode: null,
      last: "[demo] Development session ready. Waiting for changes…\n",
    },
  ])("prints its steps at 700 and 2,300 ms and ends $status ($action)", async ({ action, status, exitCode, last }) => {
    const { engine, storage, updates } = makeEngine();
    const review = await engine.prepare("demo-3", action);
    expect(review).toMatchObject({ status: "awaiting_confirmation", cwd: "~/Code/velloran", branch: "feat/pipeline" });
    expect(review.details).toMatchObject({ revision: 2, risk: "caution", logReference: "demo" });
    expect(review.details!.preflight![0]).toMatchObject({ id: "demo", result: "skipped" });

    const launched = await engine.run(review.id, "run", false);
    const header = `[DEMO] Simulating ${launched.name}. No shell command is executed.\n$ ${launched.command}\n\n`;
    expect(launched).toMatchObject({ status: "running", output: header });
    expect(launched.details).toMatchObject({ revision: 4, processStartedAt: T, confirmation: { at: T, expiresAt: T + 300_000 } });

    await vi.advanceTimersByTimeAsync(699);
    expect(updates).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(updates[2]!.output).toBe(`${header}[demo] Preparing project…\n[demo] Dependencies checked.\n`);
    await vi.advanceTimersByTimeAsync(1_600);
    expect(updates.map((u) => u.details!.revision)).toEqual([2, 4, 5, 6]);

    const final = updates[3]!;
    expect(final).toMatchObject({ status, exitCode, output: `${updates[2]!.output}${last}`, pid: null, ports: [] });
    expect(final.endedAt ?? null).toBe(status === "success" ? T + 2_300 : null);
    await vi.runAllTimersAsync();
    expect(updates).toHaveLength(4);
    expect(JSON.parse(storage.data.get(DEMO_STORAGE_KEY)!).runs[0]).toEqual(final);
  });

  it("stopped 500 ms after launch ends cancelled and prints nothing more", async () => {
    const { engine, updates } = makeEngine();
    const launched = await launch(engine, "demo-4", "test-4");
    await vi.advanceTimersByTimeAsync(500);
    await engine.stop(launched.id);
    await vi.runAllTimersAsync();
    const [run] = (await engine.snapshot()).runs;
    expect(run).toMatchObject({ status: "cancelled", endedAt: T + 500 });
    expect(run!.output.endsWith("\n[demo] Process stopped.\n")).toBe(true);
    expect(updates).toHaveLength(3);
  });

  it("leaves a run that already finished as it finished when a late stop arrives", async () => {
    const { engine, updates } = makeEngine();
    const launched = await launch(engine, "demo-4", "test-4");
    await vi.runAllTimersAsync();
    const finished = (await engine.snapshot()).runs[0]!;
    expect(finished.status).toBe("success");

    await engine.stop(launched.id);
    await engine.stop("demo-run-3-1"); // a failed sample run
    const after = await engine.snapshot();
    expect(after.runs[0]).toEqual(finished);
    expect(after.runs.find((r) => r.id === "demo-run-3-1")!.status).toBe("failed");
    expect(updates).toHaveLength(4);
  });

  it("withdraws a review as cancelled", async () => {
    const { engine } = makeEngine();
    const review = await engine.prepare("demo-0", "build-0");
    await engine.stop(review.id);
    expect((await engine.snapshot()).runs[0]).toMatchObject({ id: review.id, status: "cancelled" });
    await expect(engine.run(review.id, "run", false)).rejects.toThrow(DEMO_TEXTS.staleReview);
  });

  it("reset cancels pending steps and brings the sample data back", async () => {
    const { engine, updates } = makeEngine();
    await launch(engine, "demo-4", "test-4");
    const fresh = engine.resetDemo();
    expect(fresh.runs).toHaveLength(7);
    await vi.runAllTimersAsync();
    expect(updates).toHaveLength(2);
    expect(await engine.snapshot()).toEqual(fresh);
  });
});

describe("refusals", () => {
  it.each<[string, (e: ReturnType<typeof makeEngine>["engine"]) => Promise<unknown>, string]>([
    ["pickDirectory", (e) => e.pickDirectory("/home"), "The native folder browser is available in the desktop app."],
    ["detect", (e) => e.detect("/home/me/app"), "Local project detection is available in the desktop app."],
    ["scan", (e) => e.scan("/home/me"), "Directory scanning requires the desktop app."],
    ["open", (e) => e.open("demo-0", "terminal"), "Opening terminal requires the desktop app."],
    [
      "save on a registered path",
      async (e) => e.save({ ...(await e.snapshot()).projects[1]!, id: "other", path: "~/Code/quillmere" }),
      "This directory is already registered.",
    ],
    ["remove with a running run", (e) => e.remove("demo-0"), "Stop running commands before removing this project."],
    ["run of an unknown review", (e) => e.run("nope", "run", false), "Prepare a new execution review."],
    ["second Development launch", (e) => launch(e, "demo-0", "dev-0"), "This command is already running."],
    ["protected launch confirmed with run", (e) => launch(e, "demo-5", "deploy-5"), "Confirmation did not match."],
  ])("%s", async (_name, call, message) => {
    const { engine } = makeEngine();
    const failure = await call(engine).then(
      () => undefined,
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message.startsWith(message)).toBe(true);
  });

  it("mentions how to start the desktop app where the native side is needed", async () => {
    const { engine } = makeEngine();
    await expect(engine.detect("/x")).rejects.toThrow(/\.\/dev run to connect your filesystem\.$/);
    await expect(engine.pickDirectory("")).rejects.toThrow(/\.\/dev run/);
    await expect(engine.scan("")).rejects.toThrow(/\.\/dev run/);
  });

  type Engine = ReturnType<typeof makeEngine>["engine"];
  it.each<[string, (engine: Engine, review: Run) => Promise<unknown>, string, string]>([
    [
      "a confirmation that does not match",
      (engine, review) => engine.run(review.id, "run", false),
      "confirmation",
      DEMO_TEXTS.confirmationMismatch,
    ],
    [
      "an action removed since the review",
      async (engine, review) => {
        const project = (await engine.snapshot()).projects[5]!;
        await engine.save({ ...project, commands: project.commands.filter((c) => c.id !== review.presetId) });
        return engine.run(review.id, "Ferncastle", false);
      },
      "confirmation_changed",
      DEMO_TEXTS.unknownAction,
    ],
  ])("ends the review as failed after %s, saved so, and never launches it", async (_name, refuse, category, message) => {
    const storage = memoryStorage();
    const { engine, updates } = makeEngine(storage);
    const { projects } = await engine.snapshot();
    const review = await engine.prepare("demo-5", projects[5]!.commands[4]!.id);
    await expect(refuse(engine, review)).rejects.toThrow(message);
    const failure = { category, summary: message, evidence: message, nextStep: REFUSAL_NEXT_STEP };
    expect(updates.at(-1)).toMatchObject({ id: review.id, status: "failed", endedAt: T, details: { failure } });
    const saved = (JSON.parse(storage.data.get(DEMO_STORAGE_KEY)!) as { runs: Run[] }).runs.find((r) => r.id === review.id)!;
    expect(saved).toMatchObject({ status: "failed", details: { failure } });
    expect(saved.details!.transitions!.at(-1)).toEqual({ state: "failed", at: T });
    await expect(engine.run(review.id, "Ferncastle", false)).rejects.toThrow(DEMO_TEXTS.staleReview);
  });

  it("ends a launch refused as already running as failed", async () => {
    const { engine } = makeEngine();
    await expect(launch(engine, "demo-0", "dev-0")).rejects.toThrow(DEMO_TEXTS.alreadyRunning);
    const refused = (await engine.snapshot()).runs[0]!;
    expect(refused).toMatchObject({ presetId: "dev-0", status: "failed", details: { failure: { category: "concurrency" } } });
  });

  it("removes a project once its run is stopped; the run stays in the history", async () => {
    const { engine } = makeEngine();
    await engine.stop("demo-run-0-0");
    await engine.remove("demo-0");
    const { projects, runs } = await engine.snapshot();
    expect(projects.map((p) => p.id)).not.toContain("demo-0");
    expect(runs.find((r) => r.id === "demo-run-0-0")!.status).toBe("cancelled");
  });

  it("answers the port owner with its fixed text", async () => {
    expect(await makeEngine().engine.portOwner(3000)).toBe("Port inspection requires the desktop app.");
  });
});

describe("log export", () => {
  it("downloads the plain output and releases the link 1,000 ms later", async () => {
    const blobs: Blob[] = [];
    const names: string[] = [];
    URL.createObjectURL = (blob: Blob) => (blobs.push(blob), "blob:demo");
    const revoke = vi.fn();
    URL.revokeObjectURL = revoke;
    const onClick = (event: MouseEvent) => {
      names.push((event.target as HTMLAnchorElement).download);
      event.preventDefault();
    };
    document.addEventListener("click", onClick);
    try {
      const { engine } = makeEngine();
      const run = (await engine.snapshot()).runs[0]!;
      await engine.exportLog({ ...run, output: "\x1b]0;title\x07\x1b[32mok\x1b[0m\r\nhalf\rdone\n" });
      expect(names).toEqual(["torvane-demo-run-0-0.log"]);
      expect(blobs[0]!.type).toBe("text/plain;charset=utf-8");
      expect(await blobs[0]!.text()).toBe("ok\ndone\n");
      await vi.advanceTimersByTimeAsync(999);
      expect(revoke).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(revoke).toHaveBeenCalledWith("blob:demo");
    } finally {
      document.removeEventListener("click", onClick);
    }
  });
});

describe("saved state", () => {
  it("survives a reload; a launch between steps stays running with its partial output", async () => {
    const first = makeEngine();
    const { projects } = await first.engine.snapshot();
    await first.engine.save({ ...projects[0]!, description: "Edited" });
    expect(await first.engine.retention(50)).toBe(50);
    const launched = await launch(first.engine, "demo-4", "test-4");
    await vi.advanceTimersByTimeAsync(700);
    const partial = (await first.engine.snapshot()).runs[0]!;

    const second = makeEngine(first.storage);
    const reloaded = await second.engine.snapshot();
    expect(reloaded.projects.map((p) => p.id)).toEqual(["demo-1", "demo-2", "demo-3", "demo-4", "demo-5", "demo-0"]);
    expect(reloaded.projects[5]!.description).toBe("Edited");
    expect(reloaded.runs).toHaveLength(8);
    expect(reloaded.runs[0]).toEqual(partial);
    expect(await second.engine.retention()).toBe(50);

    // Only the first page's timer is left; the reloaded page never completes the run.
    first.engine.resetDemo();
    await vi.runAllTimersAsync();
    expect((await second.engine.snapshot()).runs[0]).toMatchObject({ id: launched.id, status: "running" });
  });

  it("fills in what an older stored state left out", async () => {
    const stored = {
      projects: [
        {
          id: "p",
          name: "Old",
          path: "/old",
          description: "",
          technologies: [],
          packageManager: "",
          git: { branch: "", commit: "", message: "", remote: "", changes: 0, ahead: 0, behind: 0 },
          favorite: false,
          group: "",
          color: "blue",
          envFiles: [],
          commands: [
            { id: "a", name: "A", command: "x", cwd: "", category: "Build", environment: "Local", confirmation: true, persistent: false, concurrent: false, env: {}, icon: "" },
            { id: "b", name: "B", command: "y", cwd: "", category: "Build", environment: "Local", confirmation: false, persistent: false, concurrent: false, env: {} },
          ],
        },
      ],
      runs: [],
    };
    const { engine } = makeEngine(memoryStorage({ [DEMO_STORAGE_KEY]: JSON.stringify(stored) }));
    const { projects, runs, harborwick } = await engine.snapshot();
    expect(runs).toEqual([]);
    expect(harborwick.installed).toBe(false);
    expect(projects[0]!.suggestions).toEqual([]);
    expect(projects[0]!.commands.map((c) => [c.icon, c.confirmationMode, c.sortOrder, c.description, c.dangerous, c.pinned])).toEqual([
      ["Terminal", "Always", 0, "", false, false],
      ["Terminal", "Never", 1, "", false, false],
    ]);
  });

  const sampleRun = JSON.stringify({
    id: "r",
    projectId: "p",
    projectName: "P",
    presetId: "a",
    name: "A",
    command: "x",
    cwd: "/p",
    category: "Build",
    environment: "Local",
    branch: "",
    commit: "",
    startedAt: 1,
    status: "success",
    output: "",
    ports: [],
    cpu: 0,
    memory: 0,
  });
  const withRun = (change: Record<string, unknown>) =>
    JSON.stringify({ projects: [], runs: [{ ...JSON.parse(sampleRun), ...change }] });

  it.each([
    ["text that is not JSON", "{projects"],
    ["null", "null"],
    ["an array", "[]"],
    ["no run list", JSON.stringify({ projects: [] })],
    ["a project that is a number", JSON.stringify({ projects: [1], runs: [] })],
    ["a run without an id", withRun({ id: undefined })],
    ["a run whose ports are text", withRun({ ports: "3000" })],
    ["a run with an unknown status", withRun({ status: "paused" })],
    ["a run whose output is null", withRun({ output: null })],
    ["details that are not an object", withRun({ details: 3 })],
    ["a transition list that is not a list", withRun({ details: { transitions: {} } })],
    ["a failure without a summary", withRun({ details: { failure: { category: "x", evidence: "", nextStep: "" } } })],
    ["a companion status of the wrong type", JSON.stringify({ projects: [], runs: [], harborwick: "off" })],
    [
      "a project whose git is missing",
      JSON.stringify({ projects: [{ id: "p", name: "P", path: "/p", description: "", technologies: [], packageManager: "", favorite: false, group: "", color: "", envFiles: [] }], runs: [] }),
    ],
  ])("starts from the sample data when the stored state holds %s", async (_name, stored) => {
    const { engine } = makeEngine(memoryStorage({ [DEMO_STORAGE_KEY]: stored }));
    const { projects, runs } = await engine.snapshot();
    expect(projects).toHaveLength(6);
    expect(runs).toHaveLength(7);
  });

  it("accepts a well-formed stored run", async () => {
    const { engine } = makeEngine(memoryStorage({ [DEMO_STORAGE_KEY]: withRun({ endedAt: null, details: { revision: 3 } }) }));
    expect((await engine.snapshot()).runs.map((r) => r.id)).toEqual(["r"]);
  });

  it("works on when storage cannot be read or written", async () => {
    const broken: DemoStorage = {
      getItem: () => {
        throw new DOMException("denied", "SecurityError");
      },
      setItem: () => {
        throw new DOMException("full", "QuotaExceededError");
      },
    };
    const engine = createDemoEngine({ storage: broken });
    expect((await engine.snapshot()).projects).toHaveLength(6);
    expect((await launch(engine, "demo-4", "test-4")).status).toBe("running");
    expect(await engine.retention()).toBe(500);
  });
});
