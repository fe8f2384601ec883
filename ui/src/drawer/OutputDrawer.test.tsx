import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Run } from "../records";
import { run } from "../runs/fixtures";
import { OutputDrawer, type OutputDrawerProps } from "./OutputDrawer";

const { exportLog, load, cleanCalls } = vi.hoisted(() => ({
  exportLog: vi.fn(),
  load: vi.fn(),
  cleanCalls: { count: 0 },
}));

vi.mock("../text/clean_output", async (importOriginal) => {
  const original = await importOriginal<typeof import("../text/clean_output")>();
  return {
    ...original,
    cleanOutputPieces: (text: string) => {
      cleanCalls.count++;
      return original.cleanOutputPieces(text);
    },
  };
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | undefined;
let host: HTMLElement;

const handlers = () => ({ onSelect: vi.fn(), onClose: vi.fn(), onStop: vi.fn(), onRerun: vi.fn() });

async function render(props: Partial<OutputDrawerProps> & { runs: readonly Run[] }) {
  const all: OutputDrawerProps = { selectedId: props.runs[0]?.id ?? "", bridge: { exportLog, load }, ...handlers(), ...props };
  if (!root) {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  }
  await act(async () => root!.render(<OutputDrawer {...all} />));
  return all;
}

const rows = () =>
  Array.from(host.querySelectorAll(".terminal-output > div"), (row) => ({
    number: row.querySelector(".line-number")?.textContent,
    text: row.textContent!.slice(row.querySelector(".line-number")!.textContent!.length),
  }));
const count = () => host.querySelector(".output-controls > span")?.textContent;
const button = (name: string) => host.querySelector<HTMLButtonElement>(`button[aria-label="${name}"]`);
const buttonByText = (text: string) =>
  Array.from(host.querySelectorAll("button")).find((b) => b.textContent === text);

async function click(element: Element | null | undefined) {
  expect(element).toBeTruthy();
  await act(async () => (element as HTMLElement).click());
}

async function type(text: string) {
  const input = host.querySelector<HTMLInputElement>('input[aria-label="Search output"]')!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

beforeEach(() => {
  exportLog.mockReset();
  load.mockReset();
  cleanCalls.count = 0;
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = undefined;
  document.body.innerHTML = "";
  vi.useRealTimers();
});

describe("the output", () => {
  it.each([
    ["a progress line redrawn with CR", "50%\r75%\r100%\n", ["100%", " "], "2 lines"],
    ["output ending in a carriage return", "built\n10%\r", ["built", " "], "2 lines"],
    ["no output", "", [" "], "1 lines"],
  ])("%s", async (_name, output, texts, lines) => {
    await render({ runs: [run("r1", { output })] });
    expect(rows().map((row) => row.text)).toEqual(texts);
    expect(rows()[0]!.number).toBe("1");
    expect(count()).toBe(lines);
  });

  it("draws the last 2,000 of 2,500 lines, numbered from 501", async () => {
    const output = Array.from({ length: 2500 }, (_, i) => `line ${i + 1}`).join("\n");
    await render({ runs: [run("r1", { output })] });
    expect(count()).toBe("2500 lines · showing last 2,000");
    expect(rows()).toHaveLength(2000);
    expect(rows()[0]).toEqual({ number: "501", text: "line 501" });
  });

  it("keeps each row's drawing as the tail moves on, repeated lines included", async () => {
    const first = run("r1", { output: "\x1b[31mred\x1b[0m\nsame\nb\nsame\nc\n" });
    await render({ runs: [first] });
    const drawn = Array.from(host.querySelectorAll(".terminal-output > div"));
    // The oldest line leaves, a new one arrives: every remaining line moves up one number.
    await render({ runs: [{ ...first, output: "same\nb\nsame\nc\nd\n" }] });
    expect(rows()).toEqual(
      ["same", "b", "same", "c", "d", " "].map((text, index) => ({ number: String(index + 1), text })),
    );
    const now = Array.from(host.querySelectorAll(".terminal-output > div"));
    expect(now.slice(0, 4)).toEqual(drawn.slice(1, 5));
    expect(now[0]!.querySelector("span.ansi-1")).toBeNull();
  });

  it("colours spans, marks standard-error rows and shows process text as text only", async () => {
    const output = `\x1b[91mred\x1b[0m plain\n[stderr] <img src=x onerror="alert(1)"><b>bold</b>\n`;
    await render({ runs: [run("r1", { output, command: "echo '<script>x</script>'" })] });
    const first = host.querySelector(".terminal-output > div")!;
    expect(first.querySelector(".ansi-1")?.textContent).toBe("red");
    const second = host.querySelectorAll(".terminal-output > div")[1]!;
    expect(second.className).toBe("log-error");
    expect(second.textContent).toContain('<img src=x onerror="alert(1)"><b>bold</b>');
    expect(host.querySelector("img, b, script")).toBeNull();
    expect(host.querySelector(".terminal-meta code")?.textContent).toBe("echo '<script>x</script>'");
  });

  it("cleans again only when the output changes", async () => {
    const first = run("r1", { output: "a\nb\n", cpu: 1 });
    await render({ runs: [first] });
    const after = cleanCalls.count;
    await render({ runs: [{ ...first, cpu: 2, details: { revision: 2 } }] });
    expect(cleanCalls.count).toBe(after);
    await render({ runs: [{ ...first, output: "a\nb\nc\n" }] });
    expect(cleanCalls.count).toBe(after + 1);
  });

  it("shows the cursor only while running", async () => {
    await render({ runs: [run("r1", { status: "running" })] });
    expect(host.querySelector(".terminal-cursor")).not.toBeNull();
    await render({ runs: [run("r1", { status: "success" })] });
    expect(host.querySelector(".terminal-cursor")).toBeNull();
  });

  it.each([
    ["blinks once every 1.2 s", false, [true, false, true, false]],
    ["stays lit with reduced motion asked for", true, [true, true, true, true]],
  ])("the cursor %s", async (_name, reduced, litEvery600ms) => {
    vi.useFakeTimers();
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: reduced && query.includes("reduced-motion") }));
    try {
      await render({ runs: [run("r1", { status: "running" })] });
      const lit: boolean[] = [];
      for (let step = 0; step < 4; step++) {
        lit.push(!host.querySelector(".terminal-cursor")!.classList.contains("is-dark"));
        await act(async () => vi.advanceTimersByTime(600));
      }
      expect(lit).toEqual(litEvery600ms);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});

describe("search", () => {
  const output = "compiling a\n\x1b[31mERROR\x1b[0m in b\ncompiling c\nerror: d\n";

  it("keeps matching lines with their unfiltered numbers, ignoring case and colours", async () => {
    await render({ runs: [run("r1", { output })] });
    await type("error");
    expect(rows()).toEqual([
      { number: "2", text: "ERROR in b" },
      { number: "4", text: "error: d" },
    ]);
    expect(count()).toBe("2 lines");
    await type("nothing like it");
    expect(rows()).toEqual([]);
    expect(count()).toBe("0 lines");
  });

  // A printer faster than the page: the list holds the newest lines only.
  it("covers the whole retained output of a run the list holds only the newest part of", async () => {
    const whole = "error: early\n" + "y\n".repeat(3000) + "error: late\n";
    const partial = run("r1", { status: "running", output: "y\n".repeat(1999) + "error: late\n", outputHiddenLines: 1002, outputHeldLines: 2000 });
    load.mockResolvedValue(run("r1", { status: "running", output: whole }));
    await render({ runs: [partial] });
    expect(load).not.toHaveBeenCalled();
    await type("error");
    expect(load).toHaveBeenCalledWith("r1");
    expect(rows()).toEqual([
      { number: "1", text: "error: early" },
      { number: "3002", text: "error: late" },
    ]);
    expect(count()).toBe("2 lines");
    // Without a search the list's copy is drawn, numbered after the lines before it.
    await type("");
    expect(count()).toBe("3003 lines · showing last 2,000");
    expect(rows().at(-2)).toEqual({ number: "3002", text: "error: late" });
  });

  it("is cleared with following resumed when another run is selected", async () => {
    const runs = [run("r1", { output }), run("r2", { output: "x\n" })];
    const props = await render({ runs, selectedId: "r1" });
    await type("error");
    await click(buttonByText("Pause scrolling"));
    expect(buttonByText("Follow output")?.getAttribute("aria-pressed")).toBe("false");
    await render({ ...props, selectedId: "r2" });
    expect(host.querySelector<HTMLInputElement>('input[aria-label="Search output"]')!.value).toBe("");
    expect(buttonByText("Pause scrolling")?.getAttribute("aria-pressed")).toBe("true");
  });

  it("finds the evidence of a failure and moves the focus to the output", async () => {
    const failed = run("r1", {
      status: "failed",
      output: "ok\n[stderr] sh: 1: vite: not found\n",
      details: {
        revision: 3,
        failure: {
          category: "missing_executable",
          summary: "Likely cause: Executable not found",
          evidence: "[stderr] sh: 1: vite: not found",
          nextStep: "Install the required tool and check PATH.",
        },
      },
    });
    await render({ runs: [failed] });
    expect(host.querySelector(".execution-details summary")?.textContent).toBe(
      "Atlas · Build · Execution details · Attention required",
    );
    expect(host.querySelector('.execution-failure[role="status"] strong')?.textContent).toBe(
      "Likely cause: Executable not found",
    );
    await click(buttonByText("Find evidence in output"));
    expect(rows()).toEqual([{ number: "2", text: "[stderr] sh: 1: vite: not found" }]);
    expect(document.activeElement).toBe(host.querySelector(".terminal-output"));
    expect(buttonByText("Follow output")).toBeTruthy();
  });
});

describe("clearing", () => {
  it("restarts the numbering, survives a tab switch and is gone after reopening", async () => {
    const runs = [run("r1", { output: "one\ntwo\n" }), run("r2", { output: "other\n" })];
    const props = await render({ runs, selectedId: "r1" });
    await click(button("Clear visible output"));
    expect(rows()).toEqual([{ number: "1", text: " " }]);
    expect(count()).toBe("1 lines");

    await render({ ...props, runs: [{ ...runs[0]!, output: "one\ntwo\nthree\n" }, runs[1]!] });
    expect(rows()).toEqual([
      { number: "1", text: "three" },
      { number: "2", text: " " },
    ]);

    await render({ ...props, selectedId: "r2" });
    await render({ ...props, runs: [{ ...runs[0]!, output: "one\ntwo\nthree\n" }, runs[1]!], selectedId: "r1" });
    expect(rows()[0]!.text).toBe("three");

    await act(async () => root!.unmount());
    root = undefined;
    await render({ ...props, runs: [{ ...runs[0]!, output: "one\ntwo\nthree\n" }, runs[1]!], selectedId: "r1" });
    expect(rows()[0]!.text).toBe("one");
  });
});

describe("tabs", () => {
  it("hold the shown run and the four newest running runs", async () => {
    const running = Array.from({ length: 6 }, (_, i) =>
      run(`live${i}`, { projectName: `Web App ${i}`, name: "Dev Server", status: "running" }),
    );
    const finished = run("done", { status: "success", projectName: "Atlas Core", name: "Build" });
    const props = await render({ runs: [...running, finished], selectedId: "done" });
    const tabs = Array.from(host.querySelectorAll(".terminal-tabs button"));
    expect(tabs.map((tab) => tab.textContent)).toEqual([
      "atlas-core build",
      "web-app-0 dev server",
      "web-app-1 dev server",
      "web-app-2 dev server",
      "web-app-3 dev server",
    ]);
    expect(tabs[0]!.className).toBe("selected");
    expect(tabs[1]!.querySelector(".tiny-dot")?.className).toBe("tiny-dot running");
    await click(tabs[2]);
    expect(props.onSelect).toHaveBeenCalledWith("live1");
  });

  it("show the first run when none has the selected id, and nothing without runs", async () => {
    await render({ runs: [run("a"), run("b")], selectedId: "gone" });
    expect(host.querySelector(".terminal-tabs .selected")?.textContent).toBe("atlas build");
    await render({ runs: [], selectedId: "gone" });
    expect(host.innerHTML).toBe("");
  });
});

describe("controls", () => {
  it.each([
    ["awaiting_confirmation", true],
    ["running", true],
    ["success", false],
  ] as const)("shows Stop for a %s run: %s", async (status, shown) => {
    const subject = run("r1", { status });
    const props = await render({ runs: [subject] });
    expect(button("Stop command") !== null).toBe(shown);
    if (shown) {
      expect(button("Stop command")!.className).toBe("icon-btn danger");
      await click(button("Stop command"));
      expect(props.onStop).toHaveBeenCalledWith(subject);
    }
    await click(button("Rerun command"));
    expect(props.onRerun).toHaveBeenCalledWith(subject);
  });

  it("exports through the bridge and shows a refusal as its text", async () => {
    const subject = run("r1");
    await render({ runs: [subject] });
    exportLog.mockResolvedValueOnce(undefined);
    await click(buttonByText("Export sanitized log"));
    expect(exportLog).toHaveBeenCalledWith(subject);
    expect(host.querySelector(".log-notice")).toBeNull();
    exportLog.mockRejectedValueOnce("Run not found");
    await click(buttonByText("Export sanitized log"));
    expect(host.querySelector(".log-notice")?.textContent).toBe("Run not found");
  });

  it("copies the shown lines as plain text, and shows a failure in the notice line", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await render({ runs: [run("r1", { output: "\x1b[32mok\x1b[0m one\r\ntwo\n" })] });
    await click(button("Copy output"));
    expect(writeText).toHaveBeenCalledWith("ok one\ntwo\n");
    expect(button("Copy output")!.querySelector(".lucide-check")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1800));
    expect(button("Copy output")!.querySelector(".lucide-copy")).not.toBeNull();

    writeText.mockRejectedValueOnce(new Error("Document is not focused."));
    await click(button("Copy output"));
    expect(host.querySelector(".log-notice")?.textContent).toBe("Error: Document is not focused.");
  });

  it("collapses to the toolbar, and maximising always expands", async () => {
    const props = await render({ runs: [run("r1")] });
    await click(button("Collapse terminal"));
    expect(host.querySelector("section")!.className).toBe("terminal-drawer collapsed");
    expect(host.querySelector(".terminal-output")).toBeNull();
    await click(button("Maximize terminal"));
    expect(host.querySelector("section")!.className).toBe("terminal-drawer expanded");
    expect(button("Collapse terminal")).not.toBeNull();
    await click(button("Close terminal"));
    expect(props.onClose).toHaveBeenCalled();
  });

  it("reads the time text from duration, status and exit code", async () => {
    await render({
      runs: [run("r1", { status: "timed_out", startedAt: 0, endedAt: 75_000, exitCode: 124, details: { revision: 1, processStartedAt: 0 } })],
    });
    expect(host.querySelector(".terminal-time")?.textContent).toBe("1m 15s · timed out · exit 124");
    await render({ runs: [run("r1", { status: "success", startedAt: 0, endedAt: 3_000 })] });
    expect(host.querySelector(".terminal-time")?.textContent).toBe("3s · Succeeded");
  });

  it("shows the retention notice for a truncated log", async () => {
    await render({ runs: [run("r1", { details: { revision: 1, logTruncated: true } })] });
    expect(host.querySelector(".log-notice")?.textContent).toBe(
      "Earlier output exceeded the 1 MiB retention limit and is no longer available. Export contains the retained tail.",
    );
  });
});

describe("execution details", () => {
  const text = () => host.querySelector(".execution-details")!.textContent!;

  it("say what an older run without a details record did not record", async () => {
    const { details: _none, ...legacy } = run("old", { status: "success" });
    await render({ runs: [legacy] });
    for (const expected of [
      "Trigger: manual",
      "Ended: Pending",
      "Signal: —",
      "Correlation: Not recorded (legacy)",
      "Risk: Not recorded (legacy)",
      "No recorded approval",
      "Warning overrides: None",
      "Log: Stored with execution",
      "Preflight details were not recorded for this older execution.",
      "Lifecycle: success",
      "No artifacts declared or verified.",
    ]) {
      expect(text()).toContain(expected);
    }
    expect(host.querySelector(".execution-details")!.hasAttribute("open")).toBe(false);
  });

  it("show the record of a run and link its original and its retries", async () => {
    const original = run("first", { status: "failed" });
    const retry = run("second", { startedAt: 2_000, details: { revision: 1, retryOf: "middle" } });
    const subject = run("middle", {
      details: {
        revision: 4,
        triggerSource: "palette",
        correlationId: "c-1",
        risk: "production_critical",
        retryOf: "first",
        confirmation: { at: 5_000, expiresAt: 9_000, warningOverrides: ["git-dirty", "branch"] },
        signal: 15,
        logReference: "runs/middle",
        preflight: [
          { id: "cwd", description: "Working directory", result: "pass", explanation: "/code: exists", resolution: "never shown", durationMs: 2 },
          { id: "git-dirty", description: "Working tree", result: "warning", explanation: "git: 3 changes", resolution: "Commit first.", durationMs: 14 },
        ],
        transitions: [
          { state: "awaiting_confirmation", at: 1_000 },
          { state: "running", at: 6_000 },
        ],
        artifacts: [{ path: "dist/app.js", size: 1234567 }],
        outputEvents: [{ at: 7_000, stream: "stderr", text: "[stderr] \x1b[31mwarn\x1b[0m" }],
      },
    });
    const orphan = run("orphan", { details: { revision: 1, retryOf: "removed" } });
    const props = await render({ runs: [retry, subject, original], selectedId: "middle" });
    for (const expected of [
      "Trigger: palette",
      "Correlation: c-1",
      "Risk: production critical",
      `Confirmed ${new Date(5_000).toLocaleString()}`,
      "Warning overrides: git-dirty, branch",
      "Signal: 15",
      "Log: runs/middle",
      "PASS · Working directory · 2ms",
      "WARNING · Working tree · 14ms",
      "Commit first.",
      `Lifecycle: awaiting confirmation (${new Date(1_000).toLocaleTimeString()}) → running`,
      "dist/app.js · 1,234,567 bytes",
      `${new Date(7_000).toLocaleTimeString()} · stderr [stderr] warn`,
    ]) {
      expect(text()).toContain(expected);
    }
    expect(text()).not.toContain("never shown");
    expect(host.querySelector(".preflight-check.warning")).not.toBeNull();
    await click(buttonByText("Original execution"));
    expect(props.onSelect).toHaveBeenCalledWith("first");
    await click(buttonByText(`Related retry · ${new Date(2_000).toLocaleString()}`));
    expect(props.onSelect).toHaveBeenCalledWith("second");

    await render({ ...props, runs: [orphan], selectedId: "orphan" });
    const disabled = buttonByText("Original execution (outside loaded history or removed by retention)");
    expect(disabled?.disabled).toBe(true);
  });
});
