// The review and launch flow in chromium: a whole run in the browser demo,
// and against the fake desktop bridge the typed name of a protected action,
// the warnings box, a partial launch failure and the withdrawal of reviews
// that were never confirmed.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { BridgeError, browserSuite, emptySnapshot, loaded, until } from "./harness.mjs";
import { preset, project } from "./records.mjs";

function check(id, result) {
  return { id, description: `${id} check`, result, explanation: `${id}: looked`, resolution: `fix ${id}`, durationMs: 1 };
}

const quill = project("quill", "Quillmere", {
  commands: [
    preset("dev"),
    preset("wipe", {
      category: "Maintenance",
      dangerous: true,
      effectiveRisk: "destructive",
      protected: true,
      command: "rm -rf dist",
      pinned: true,
    }),
    preset("lint", { category: "Test", pinned: true }),
  ],
});
const moss = project("moss", "Mossgate", { commands: [preset("serve")] });

// A run as the engine prepares it: the command as redacted, the checks as given.
function preparedRun(projectRecord, presetId, id, { status = "awaiting_confirmation", preflight, risk = "caution" } = {}) {
  const action = projectRecord.commands.find((candidate) => candidate.id === presetId);
  return {
    id,
    projectId: projectRecord.id,
    projectName: projectRecord.name,
    presetId,
    name: action.name,
    command: action.command,
    cwd: projectRecord.path,
    category: action.category,
    environment: action.environment,
    branch: "main",
    commit: "abc1234",
    startedAt: Date.now(),
    endedAt: null,
    exitCode: null,
    status,
    output: "",
    pid: null,
    ports: [],
    cpu: 0,
    memory: 0,
    details: { revision: 3, risk, preflight: preflight ?? [check("cwd", "pass")] },
  };
}

// prepare_execution answers a new run id each time; run_command answers the
// run as launched, or the error `refuse` gives for its id.
function engineReplies({ preflight, risk, refuse = () => null } = {}) {
  const projects = [quill, moss];
  const prepared = new Map();
  let next = 0;
  return {
    snapshot: { ...emptySnapshot(), projects },
    prepare_execution: ({ projectId, presetId }) => {
      const owner = projects.find((candidate) => candidate.id === projectId);
      const run = preparedRun(owner, presetId, `${presetId}-${++next}`, { preflight, risk });
      prepared.set(run.id, run);
      return run;
    },
    run_command: ({ executionId }) => {
      const refusal = refuse(executionId);
      if (refusal) throw new BridgeError(refusal);
      return { ...prepared.get(executionId), status: "running", pid: 4242, details: { revision: 5 } };
    },
    stop_command: null,
  };
}

const dialog = (page) => page.locator("[role=dialog]");
const confirmButton = (page) => dialog(page).locator(".modal-footer .button.primary");
const card = (page, name) => page.locator(".project-card", { hasText: name });

async function openReview(page, cardName, action) {
  // A pinned action is in the card's action bar, or in its menu when the bar cannot hold its name.
  const inBar = card(page, cardName).locator(".card-actions").getByRole("button", { name: action, exact: true });
  if ((await inBar.count()) > 0) await inBar.click();
  else {
    await card(page, cardName).getByRole("button", { name: `More actions for ${cardName}` }).click();
    await card(page, cardName).getByRole("menuitem", { name: action, exact: true }).click();
  }
  await dialog(page).waitFor();
  await dialog(page).locator(".run-review code", { hasText: "$ " }).first().waitFor();
}

describe("the review and launch dialog in chromium", () => {
  const open = browserSuite();

  it("runs an action of the demo from its card to its end in the drawer", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    await openReview(page, "Velloran", "Build");
    assert.equal(await dialog(page).locator("h2").textContent(), "Review project action");
    assert.match(await dialog(page).textContent(), /Demo mode · these actions will be simulated\./);
    assert.equal(await dialog(page).locator(".run-review code").textContent(), "$ pnpm run build");
    assert.equal(await dialog(page).locator(".preflight-check.skipped").count(), 1);
    assert.equal(await dialog(page).locator(".production-confirm").count(), 0);
    await session.screenshot("review-demo");
    await confirmButton(page).click();
    await dialog(page).waitFor({ state: "detached" });

    const drawer = page.locator("section[aria-label='Command session']");
    await drawer.locator(".terminal-meta code", { hasText: "pnpm run build" }).waitFor();
    await drawer.locator(".terminal-output", { hasText: "[demo] Dependencies checked." }).waitFor();
    await drawer.locator(".terminal-output", { hasText: "[demo] Command completed successfully." }).waitFor();
    // The dot has no size until styled, so it is looked for rather than seen.
    await drawer.locator(".terminal-tabs button.selected .tiny-dot.success").waitFor({ state: "attached" });
    await session.close();
  });

  it("needs the project's name, exactly, for a protected action", async () => {
    const replies = engineReplies({ risk: "destructive" });
    const session = await open({ mode: "desktop", replies });
    const { page, bridge } = session;
    await loaded(page);
    await openReview(page, "Quillmere", "wipe");
    assert.match(await dialog(page).textContent(), /Review exactly what will run on your machine\./);
    const panel = dialog(page).locator(".production-confirm");
    assert.equal(await panel.locator("h3").textContent(), "Confirm protected action");
    assert.equal(await panel.locator("p").textContent(), "Type Quillmere to confirm “wipe”.");
    assert.equal(await dialog(page).locator(".run-review-title .danger-tag").textContent(), " Dangerous");
    const field = dialog(page).getByRole("textbox", { name: "Action confirmation" });
    assert.equal(await field.getAttribute("placeholder"), "Quillmere");
    assert.equal(await confirmButton(page).isDisabled(), true);
    await field.fill("quillmere");
    assert.equal(await confirmButton(page).isDisabled(), true);
    await field.fill("Quillmere");
    assert.equal(await confirmButton(page).isDisabled(), false);
    await session.screenshot("review-protected");
    await confirmButton(page).click();
    await dialog(page).waitFor({ state: "detached" });
    assert.deepEqual(bridge.invocations("run_command"), [{ executionId: "wipe-1", confirmation: "Quillmere", warnings: false }]);
    await page.locator("section[aria-label='Command session'] .terminal-meta code", { hasText: "rm -rf dist" }).waitFor();
    assert.deepEqual(bridge.invocations("stop_command"), []);
    await session.close();
  });

  it("needs the warnings box ticked when a check warns", async () => {
    const replies = engineReplies({ preflight: [check("cwd", "pass"), check("git", "warning")] });
    const session = await open({ mode: "desktop", replies });
    const { page, bridge } = session;
    await loaded(page);
    await openReview(page, "Quillmere", "lint");
    assert.equal(
      await dialog(page).locator(".preflight-check.warning").textContent(),
      "WARNING · git checkgit: lookedfix git",
    );
    assert.equal(await dialog(page).locator(".production-confirm").count(), 0);
    assert.equal(await confirmButton(page).isDisabled(), true);
    await dialog(page).getByLabel("I reviewed these warnings and approve proceeding.").check();
    assert.equal(await confirmButton(page).isDisabled(), false);
    await confirmButton(page).click();
    await dialog(page).waitFor({ state: "detached" });
    assert.deepEqual(bridge.invocations("run_command"), [{ executionId: "lint-1", confirmation: "run", warnings: true }]);
    await session.close();
  });

  it("keeps only the request that could not start, prepared afresh under the failure", async () => {
    const expired = "Execution review is expired or already used; prepare a new request";
    const replies = engineReplies({ refuse: (id) => (id.startsWith("serve-") ? expired : null) });
    const session = await open({ mode: "desktop", replies });
    const { page, bridge } = session;
    await loaded(page);
    await page.locator("button.start-all").click();
    await dialog(page).locator(".run-review code", { hasText: "$ npm run serve" }).waitFor();
    assert.equal(await dialog(page).locator("h2").textContent(), "Run 2 actions");
    await dialog(page).locator("button", { hasText: "Run all actions" }).click();

    await dialog(page).locator("h2", { hasText: "Review project action" }).waitFor();
    await until(() => bridge.invocations("prepare_execution").length === 3, "the new preparation");
    assert.deepEqual(
      bridge.invocations("prepare_execution").map((args) => args.presetId),
      ["dev", "serve", "serve"],
    );
    assert.equal(
      await dialog(page).locator(":scope > .form-error").textContent(),
      `Error: 1 command(s) could not start: ${expired}`,
    );
    assert.equal(await dialog(page).locator(".run-review").count(), 1);
    assert.match(await dialog(page).locator(".run-review-title").textContent(), /Mossgate → serve/);
    await dialog(page).locator(".run-review code", { hasText: "$ npm run serve" }).waitFor();
    await session.screenshot("review-partial-failure");
    // The launched run's review was consumed and the failed one is kept.
    assert.deepEqual(bridge.invocations("stop_command"), []);
    const launched = bridge.invocations("run_command").map((args) => args.executionId).sort();
    assert.deepEqual(launched, ["dev-1", "serve-2"].sort());
    await page.locator("section[aria-label='Command session'] .terminal-meta code", { hasText: "npm run dev" }).waitFor();
    await session.close();
  });

  it("withdraws the reviews it prepared when closed unconfirmed", async () => {
    const session = await open({ mode: "desktop", replies: engineReplies() });
    const { page, bridge } = session;
    await loaded(page);
    await page.locator("button.start-all").click();
    await dialog(page).locator(".run-review code", { hasText: "$ npm run serve" }).waitFor();
    await dialog(page).locator(".run-review code", { hasText: "$ npm run dev" }).waitFor();
    await dialog(page).locator("button", { hasText: "Cancel" }).click();
    await dialog(page).waitFor({ state: "detached" });
    await until(() => bridge.invocations("stop_command").length === 2, "the withdrawals");
    assert.deepEqual(
      bridge.invocations("stop_command").map((args) => args.runId).sort(),
      ["dev-1", "serve-2"].sort(),
    );

    await openReview(page, "Mossgate", /^Run$/);
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    await until(() => bridge.invocations("stop_command").length === 3, "the withdrawal on Escape");
    assert.deepEqual(bridge.invocations("stop_command").at(-1), { runId: "serve-3" });
    assert.deepEqual(bridge.invocations("run_command"), []);
    await session.close();
  });
});
