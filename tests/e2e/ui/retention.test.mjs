// The retention select through the real engine: looking through its choices
// with the arrow keys deletes no run, and a count below the completed runs
// stored deletes them only once its confirmation is pressed.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { engineSession } from "./engine_page.mjs";
import { browserSuite, until } from "./harness.mjs";
import { preset, project } from "./records.mjs";

const FINISHED = 70;

async function storedRuns(bridge) {
  return (await bridge.call("snapshot")).runs.length;
}

describe("the retention select, through the real engine", () => {
  const open = browserSuite();
  let engine;
  before(async () => {
    engine = await engineSession("torvane-ui-retention-");
    const path = await engine.folder("keep");
    await engine.bridge.call("save_project", {
      project: project("keep", "Keep", {
        path,
        commands: [
          preset("done", { name: "Done", command: "true", category: "Custom", icon: "Terminal", concurrent: true }),
        ],
      }),
    });
    // Ten at a time: each run is a process, and one by one they take long.
    for (let launched = 0; launched < FINISHED; launched += 10) {
      const ids = await Promise.all(Array.from({ length: 10 }, () => engine.launch("keep", "done")));
      assert.deepEqual(await Promise.all(ids.map((id) => engine.finished(id))), ids.map(() => "success"));
    }
  });
  after(async () => engine?.close());

  async function runsView() {
    const session = await engine.open(open);
    const { page } = session;
    await page.locator(".sidebar .nav-item", { hasText: "Runs" }).click();
    await page.locator(".data-table tbody tr.history-row").first().waitFor();
    return { session, page, select: page.getByLabel("Execution retention") };
  }

  it("deletes nothing while the arrow keys look through the choices", async () => {
    const { session, page, select } = await runsView();
    assert.equal(await select.inputValue(), "500");
    await select.focus();
    // 500 → 100 keeps every run: set at once.
    await page.keyboard.press("ArrowUp");
    await until(async () => (await select.inputValue()) === "100", "the retention of 100");
    assert.equal(await engine.bridge.call("history_retention"), 100);
    // 100 → 50 would delete: asked, and Escape leaves it.
    await page.keyboard.press("ArrowUp");
    const dialog = page.getByRole("dialog", { name: "Keep 50 completed runs?" });
    await dialog.getByText(`${FINISHED - 50} completed runs will be deleted for good, oldest first.`).waitFor();
    assert.equal(await storedRuns(engine.bridge), FINISHED);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Execution retention");
    assert.equal(await select.inputValue(), "100");
    // Back down to larger counts: nothing to ask.
    await page.keyboard.press("ArrowDown");
    await until(async () => (await select.inputValue()) === "500", "the retention of 500");
    await page.keyboard.press("ArrowDown");
    await until(async () => (await select.inputValue()) === "1000", "the retention of 1000");
    assert.equal(await engine.bridge.call("history_retention"), 1000);
    assert.equal(await storedRuns(engine.bridge), FINISHED);
    assert.equal(await page.getByRole("dialog").count(), 0);
    await session.close();
  });

  it("deletes the older runs of a smaller count only once it is confirmed", async () => {
    const { session, page, select } = await runsView();
    await select.selectOption("50");
    const dialog = page.getByRole("dialog", { name: "Keep 50 completed runs?" });
    await dialog.waitFor();
    assert.equal(await storedRuns(engine.bridge), FINISHED);
    assert.equal(await select.inputValue(), await engine.bridge.call("history_retention").then(String));

    await dialog.getByRole("button", { name: `Delete ${FINISHED - 50} completed runs` }).click();
    await page
      .locator(".toast", { hasText: "Keeping the latest 50 completed executions. Active records are preserved." })
      .waitFor();
    assert.equal(await storedRuns(engine.bridge), 50);
    assert.equal(await engine.bridge.call("history_retention"), 50);
    assert.equal(await select.inputValue(), "50");
    assert.equal(await page.locator(".history-toolbar .tag").textContent(), "50 results");
    await session.close();
  });
});
