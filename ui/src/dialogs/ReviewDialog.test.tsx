import { act, StrictMode, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { preset, project } from "../test_fixtures";
import { button, click, settle } from "../test_dom";
import type { ConfirmedRunRequest, PreflightCheck, Preset, Risk, Run, RunRequest } from "../records";
import { run } from "../runs/fixtures";
import { launchRequests } from "../runs/launch";
import { expectedConfirmation, needsTypedConfirmation } from "./review";
import { ReviewDialog } from "./ReviewDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const atlas = project("atlas", { name: "Atlas", commands: [preset("dev"), preset("build")] });
const beacon = project("beacon", {
  name: "Beacon",
  commands: [preset("deploy", { environment: "Production", effectiveRisk: "production_critical", protected: true })],
});

function request(fields: Partial<Preset> = {}, from = atlas): RunRequest {
  return { project: from, preset: { ...from.commands[0]!, ...fields } };
}

function check(result: PreflightCheck["result"], id = result): PreflightCheck {
  return { id, description: `${id} check`, result, explanation: `${id}: explained`, resolution: `fix ${id}`, durationMs: 1 };
}

function prepared(id: string, fields: Partial<Run> = {}, risk: Risk = "caution", preflight = [check("pass")]): Run {
  return run(id, {
    status: "awaiting_confirmation",
    command: `npm run ${id} --token [REDACTED]`,
    ...fields,
    details: { revision: 3, risk, preflight, ...fields.details },
  });
}

// A promise the test settles by hand, so calls can finish in any order.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function fakeBridge(answer: (projectId: string, presetId: string, call: number) => Promise<Run> | Run) {
  let calls = 0;
  return {
    prepare: vi.fn(async (projectId: string, presetId: string, _retryOf?: string) =>
      answer(projectId, presetId, calls++),
    ),
    stop: vi.fn(async (_id: string): Promise<null> => null),
  };
}

let root: Root | undefined;
let host: HTMLElement;

async function show(node: React.ReactNode) {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(node));
  await settle();
}

async function rerender(node: React.ReactNode) {
  await act(async () => root!.render(node));
  await settle();
}

afterEach(async () => {
  await act(async () => root?.unmount());
  root = undefined;
  document.body.innerHTML = "";
});

const confirmButton = () => host.querySelector<HTMLButtonElement>(".modal-footer .button.primary")!;
const errorLine = () => host.querySelector(".modal > .form-error")?.textContent ?? "";
const stopped = (bridge: ReturnType<typeof fakeBridge>) => bridge.stop.mock.calls.map(([id]) => id).sort();

async function type(text: string) {
  const input = host.querySelector<HTMLInputElement>("input[aria-label='Action confirmation']")!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("typed confirmation", () => {
  it.each<[string, Partial<Preset>, Risk | undefined, boolean]>([
    ["an action the engine rated protected", { protected: true }, undefined, true],
    ["a protected action whose run is rated caution", { protected: true }, "caution", true],
    ["an action rated unprotected", { protected: false }, "caution", false],
    // Only the engine's rating counts, never the page's reading of the flags.
    ["flags the engine did not rate protected", { dangerous: true, environment: "Production", protected: false }, "safe", false],
    ["an unrated action before preparation", { dangerous: true }, undefined, false],
    ["a destructive prepared run", { protected: false }, "destructive", true],
    ["a production-critical prepared run", {}, "production_critical", true],
  ])("%s", (_name, fields, risk, needed) => {
    const given = request(fields);
    expect(needsTypedConfirmation(given, risk === undefined ? undefined : prepared("p", {}, risk))).toBe(needed);
  });

  it("asks for each project's name once, in request order", () => {
    const danger = { dangerous: true, protected: true };
    expect(expectedConfirmation([request(danger), request({ ...danger, id: "b" }), request({}, beacon)], [])).toBe(
      "Atlas, Beacon",
    );
    expect(expectedConfirmation([request({}, beacon), request(danger)], [])).toBe("Beacon, Atlas");
    expect(expectedConfirmation([request()], [])).toBe("");
  });
});

describe("the review", () => {
  it("shows what will run where, and enables confirm only for the exact project name", async () => {
    const bridge = fakeBridge((_p, presetId) => prepared(presetId, {}, "destructive", [check("pass"), check("blocked")]));
    const given = { ...request({ description: "Starts the server", cwd: "web", env: { TOKEN: "HOST_TOKEN", KEY: "K" } }) };
    const onConfirm = vi.fn(async (_requests: ConfirmedRunRequest[]) => {});
    await show(<ReviewDialog requests={[given]} onClose={() => {}} onConfirm={onConfirm} bridge={bridge} mode="desktop" />);
    expect(bridge.prepare).toHaveBeenCalledWith("atlas", "dev", undefined);
    expect(host.querySelector("h2")!.textContent).toBe("Review project action");
    expect(host.textContent).toContain("Review exactly what will run on your machine.");
    const review = host.querySelector(".run-review")!;
    expect(review.querySelector("code")!.textContent).toBe("$ npm run dev --token [REDACTED]");
    expect(review.querySelector(".review-path")!.textContent).toBe(" /code/atlas/web");
    expect(review.textContent).toContain("Risk: destructive · Shell execution");
    expect(review.textContent).toContain("Rollback: Not declared; automatic rollback is not guaranteed.");
    expect(Array.from(review.querySelectorAll(".preflight-check"), (li) => [li.className, li.textContent])).toEqual([
      ["preflight-check pass", "PASS · pass checkpass: explained"],
      ["preflight-check blocked", "BLOCKED · blocked checkblocked: explainedfix blocked"],
    ]);
    expect(review.querySelector(".review-env")!.textContent).toBe(
      "Environment: TOKEN, KEY · resolved privately at launch",
    );
    // Protected only through the risk the engine reported.
    expect(host.querySelector(".production-confirm h3")!.textContent).toBe("Production safeguard");
    expect(host.querySelector(".production-confirm p")!.textContent).toBe("Type Atlas to confirm “dev”.");
    expect(confirmButton().disabled).toBe(true);
    await type("atlas");
    expect(confirmButton().disabled).toBe(true);
    await type("Atlas ");
    expect(confirmButton().disabled).toBe(true);
    await type("Atlas");
    expect(confirmButton().disabled).toBe(false);
    await click(confirmButton());
    expect(onConfirm.mock.calls[0]![0]).toMatchObject([{ confirmation: "Atlas", warnings: false, prepared: { id: "dev" } }]);
  });

  it("shows no confirmation panel before preparation has reported a high risk", async () => {
    const answer = deferred<Run>();
    const bridge = fakeBridge(() => answer.promise);
    await show(<ReviewDialog requests={[request()]} onClose={() => {}} onConfirm={async () => {}} bridge={bridge} mode="demo" />);
    expect(host.textContent).toContain("Demo mode · these actions will be simulated.");
    expect(host.textContent).toContain("Preparing sanitized command…");
    expect(host.textContent).toContain("Risk: Evaluating… · Shell execution");
    expect(host.textContent).toContain("Running read-only preflight checks…");
    expect(host.querySelector(".production-confirm")).toBeNull();
    await act(async () => answer.resolve(prepared("dev", {}, "production_critical")));
    await settle();
    expect(host.textContent).toContain("Risk: production critical · Shell execution");
    expect(host.querySelector(".production-confirm")).not.toBeNull();
    expect(host.textContent).not.toContain("Running read-only preflight checks…");
  });

  it("needs the warnings box for a warning, not for a skipped check", async () => {
    const bridge = fakeBridge((_p, presetId) =>
      prepared(presetId, {}, "caution", presetId === "dev" ? [check("warning")] : [check("skipped")]),
    );
    const requests = [request(), request({ id: "build", name: "build" })];
    await show(<ReviewDialog requests={requests} onClose={() => {}} onConfirm={async () => {}} bridge={bridge} mode="demo" />);
    expect(host.querySelector("h2")!.textContent).toBe("Run 2 actions");
    expect(button("Run all actions").disabled).toBe(true);
    const box = host.querySelector<HTMLInputElement>(".warning-override input")!;
    await click(box);
    expect(button("Run all actions").disabled).toBe(false);

    await rerender(<ReviewDialog requests={[requests[1]!]} onClose={() => {}} onConfirm={async () => {}} bridge={bridge} mode="demo" />);
    expect(host.querySelector(".warning-override")).toBeNull();
    expect(button("Confirm & run").disabled).toBe(false);
  });

  it("titles a restart and tags it, and marks a dangerous action", async () => {
    const bridge = fakeBridge((_p, presetId) => prepared(presetId));
    const given = { ...request({ dangerous: true, effectiveRisk: "destructive", protected: true }), restart: run("old") };
    await show(<ReviewDialog requests={[given]} onClose={() => {}} onConfirm={async () => {}} bridge={bridge} mode="demo" />);
    expect(host.querySelector("h2")!.textContent).toBe("Restart dev");
    expect(Array.from(host.querySelectorAll(".run-review-title .tag"), (t) => t.textContent)).toEqual([
      "Local",
      "Restart",
      " Dangerous",
    ]);
    expect(host.querySelector(".production-confirm h3")!.textContent).toBe("Confirm protected action");
  });

  it("keeps confirm disabled for a refused preparation and offers a recheck", async () => {
    const bridge = fakeBridge((_p, presetId, call) =>
      call === 0
        ? prepared(presetId, {
            status: "failed",
            details: { failure: { category: "capacity", summary: "Too many pending requests.", evidence: "", nextStep: "" } },
          })
        : prepared(presetId),
    );
    await show(<ReviewDialog requests={[request()]} onClose={() => {}} onConfirm={async () => {}} bridge={bridge} mode="demo" />);
    expect(host.querySelector(".run-review .form-error")!.textContent).toBe("Too many pending requests.");
    expect(confirmButton().disabled).toBe(true);
    await click(button("Recheck preflight"));
    expect(bridge.prepare).toHaveBeenCalledTimes(2);
    expect(confirmButton().disabled).toBe(false);
    expect(() => button("Recheck preflight")).toThrow();
  });
});

describe("withdrawal", () => {
  it("stops the prepared runs when the dialog closes unconfirmed", async () => {
    const bridge = fakeBridge((_p, presetId) => prepared(presetId));
    await show(
      <ReviewDialog requests={[request(), request({ id: "build" })]} onClose={() => {}} onConfirm={async () => {}} bridge={bridge} mode="demo" />,
    );
    expect(bridge.stop).not.toHaveBeenCalled();
    await act(async () => root!.render(null));
    await settle();
    expect(stopped(bridge)).toEqual(["build", "dev"]);
    expect(bridge.prepare).toHaveBeenCalledTimes(2);
  });

  it("prepares once and withdraws nothing while React checks its effects twice", async () => {
    const bridge = fakeBridge((_p, presetId) => prepared(presetId));
    await show(
      <StrictMode>
        <ReviewDialog requests={[request()]} onClose={() => {}} onConfirm={async () => {}} bridge={bridge} mode="demo" />
      </StrictMode>,
    );
    expect(bridge.prepare).toHaveBeenCalledTimes(1);
    expect(bridge.stop).not.toHaveBeenCalled();
    expect(confirmButton().disabled).toBe(false);
    await act(async () => root!.render(null));
    await settle();
    expect(stopped(bridge)).toEqual(["dev"]);
  });

  it("stops runs that a preparation still running makes, as soon as it answers", async () => {
    const answer = deferred<Run>();
    const bridge = fakeBridge(() => answer.promise);
    await show(<ReviewDialog requests={[request()]} onClose={() => {}} onConfirm={async () => {}} bridge={bridge} mode="demo" />);
    await act(async () => root!.render(null));
    await settle();
    expect(bridge.stop).not.toHaveBeenCalled();
    await act(async () => answer.resolve(prepared("late")));
    await settle();
    expect(stopped(bridge)).toEqual(["late"]);
  });

  it("withdraws the previous preparation on a recheck and on a new request list, never preparing twice", async () => {
    const bridge = fakeBridge((_p, presetId, call) => prepared(`${presetId}-${call}`, { status: "failed" }));
    const first = [request()];
    await show(<ReviewDialog requests={first} onClose={() => {}} onConfirm={async () => {}} bridge={bridge} mode="demo" />);
    await rerender(<ReviewDialog requests={first} onClose={() => {}} onConfirm={async () => {}} bridge={bridge} mode="demo" />);
    expect(bridge.prepare).toHaveBeenCalledTimes(1);
    await click(button("Recheck preflight"));
    expect(stopped(bridge)).toEqual(["dev-0"]);
    await rerender(<ReviewDialog requests={[request({ id: "build" })]} onClose={() => {}} onConfirm={async () => {}} bridge={bridge} mode="demo" />);
    expect(stopped(bridge)).toEqual(["dev-0", "dev-1"]);
    expect(bridge.prepare).toHaveBeenCalledTimes(3);
  });

  it("stops the other prepared runs when one request fails to prepare, and shows the first error", async () => {
    const bridge = fakeBridge((_p, presetId) => {
      if (presetId === "b") throw "Action is not approved for this project";
      if (presetId === "c") throw new Error("later failure");
      return prepared(presetId);
    });
    const requests = [request(), request({ id: "b" }), request({ id: "c" }), request({ id: "d" })];
    await show(<ReviewDialog requests={requests} onClose={() => {}} onConfirm={async () => {}} bridge={bridge} mode="demo" />);
    expect(stopped(bridge)).toEqual(["d", "dev"]);
    expect(errorLine()).toBe("Action is not approved for this project");
    expect(host.textContent).not.toContain("Running read-only preflight checks…");
    expect(confirmButton().disabled).toBe(true);
    button("Recheck preflight");
    await act(async () => root!.render(null));
    await settle();
    // The failed preparation stopped its runs already.
    expect(bridge.stop).toHaveBeenCalledTimes(2);
  });

  it("never withdraws a submitted preparation", async () => {
    const bridge = fakeBridge((_p, presetId) => prepared(presetId));
    const onClose = vi.fn();
    await show(<ReviewDialog requests={[request()]} onClose={onClose} onConfirm={async () => {}} bridge={bridge} mode="demo" />);
    await click(confirmButton());
    expect(onClose).toHaveBeenCalledTimes(1);
    await act(async () => root!.render(null));
    await settle();
    expect(bridge.stop).not.toHaveBeenCalled();
  });
});

// The shell's part: the request list, and the launch handler over a bridge
// whose run_command refuses the requests named.
function Shell({ initial, bridge, refused }: { initial: RunRequest[]; bridge: ReturnType<typeof fakeBridge>; refused: Set<string> }) {
  const [requests, setRequests] = useState(initial);
  const launchBridge = {
    run: async (id: string) => {
      if (refused.has(id)) throw `Execution review is expired or already used; prepare a new request`;
      return run(id, { status: "running" });
    },
    stop: bridge.stop,
    snapshot: vi.fn(),
  };
  if (requests.length === 0) return null;
  return (
    <ReviewDialog
      requests={requests}
      onClose={() => setRequests([])}
      onConfirm={(confirmed) =>
        launchRequests(confirmed, { bridge: launchBridge, runs: [], onLaunched() {}, onShowLogs() {}, onRequests: setRequests })
      }
      bridge={bridge} mode="demo"
    />
  );
}

describe("partial launch failure", () => {
  it("keeps only the failed request, prepares it again and keeps the message until a recheck", async () => {
    const bridge = fakeBridge((_p, presetId, call) => prepared(`${presetId}-${call}`));
    const refused = new Set(["build-1"]);
    await show(<Shell initial={[request(), request({ id: "build", name: "build" })]} bridge={bridge} refused={refused} />);
    await click(button("Run all actions"));
    const message =
      "Error: 1 command(s) could not start: Execution review is expired or already used; prepare a new request";
    expect(errorLine()).toBe(message);
    expect(host.querySelector("h2")!.textContent).toBe("Review project action");
    expect(bridge.prepare.mock.calls.map(([, presetId]) => presetId)).toEqual(["dev", "build", "build"]);
    expect(host.querySelector(".run-review code")!.textContent).toBe("$ npm run build-2 --token [REDACTED]");
    // The launched request's review was consumed; neither is withdrawn.
    expect(bridge.stop).not.toHaveBeenCalled();
    expect(confirmButton().disabled).toBe(false);
    await click(button("Recheck preflight"));
    expect(errorLine()).toBe("");
    expect(stopped(bridge)).toEqual(["build-2"]);
  });
});
