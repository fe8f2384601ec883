// The focus never falls to the page's body when the control that has it
// goes away or becomes unavailable: a deleted action's button hands it to
// the next action (else the previous, else the list), the drawer's Stop to
// Rerun once the run has ended (through the real engine), a removed
// project's dialog to the list the project was in, and Refresh keeps it
// while it runs.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { engineSession } from "./engine_page.mjs";
import { browserSuite, emptySnapshot, loaded } from "./harness.mjs";
import { preset, project } from "./records.mjs";

/** The focused element's accessible label, else its text; "BODY" when nothing has the focus. */
const focused = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    if (!active || active === document.body) return "BODY";
    return active.getAttribute("aria-label") ?? active.textContent.trim();
  });

async function press(page, locator, key = "Enter") {
  await locator.focus();
  await page.keyboard.press(key);
}

const build = (id, name, sortOrder) => preset(id, { name, category: "Build", icon: "Hammer", sortOrder });

describe("the focus when its control goes", () => {
  const open = browserSuite();

  it("moves from a deleted action to the next, then the previous, then the list", async () => {
    const atlas = project("atlas", "Atlas", {
      commands: [build("alpha", "Alpha", 0), build("beta", "Beta", 1), build("gamma", "Gamma", 2)],
    });
    let current = atlas;
    const session = await open({
      mode: "desktop",
      replies: {
        snapshot: () => ({ ...emptySnapshot(), projects: [current] }),
        save_project: (args) => (current = args.project),
        suggest_actions: () => [],
      },
    });
    const { page } = session;
    await loaded(page);
    await page.locator(".project-card .project-name", { hasText: "Atlas" }).click();
    await page.locator(".project-action-row").first().waitFor();

    for (const [deleted, next] of [
      ["Delete Beta", "Delete Gamma"],
      ["Delete Gamma", "Delete Alpha"],
      ["Delete Alpha", "Project actions"],
    ]) {
      await press(page, page.getByRole("button", { name: deleted }));
      await page.getByRole("button", { name: deleted }).waitFor({ state: "detached" });
      assert.equal(await focused(page), next, `after ${deleted}`);
    }
    await session.close();
  });

  it("moves from a project's removal to the list it was in", async () => {
    let projects = [project("atlas", "Atlas"), project("beacon", "Beacon")];
    const session = await open({
      mode: "desktop",
      replies: {
        snapshot: () => ({ ...emptySnapshot(), projects }),
        suggest_actions: () => [],
        remove_project: (args) => {
          projects = projects.filter((candidate) => candidate.id !== args.projectId);
          return null;
        },
      },
    });
    const { page } = session;
    await loaded(page);
    await page.locator(".project-card .project-name", { hasText: "Atlas" }).click();
    await page.locator(".page-tabs button", { hasText: "Settings" }).click();
    await press(page, page.locator(".settings-panel .danger-zone .danger-button"));
    const dialog = page.getByRole("dialog", { name: "Remove Atlas?" });
    await press(page, dialog.getByRole("button", { name: "Remove project" }));
    await dialog.waitFor({ state: "detached" });
    await page.locator(".toast", { hasText: "Project removed" }).waitFor();
    assert.equal(
      await page.evaluate(() => document.activeElement?.matches(".projects-section")),
      true,
      "the project list has the focus",
    );
    assert.equal(await page.locator(".projects-section .project-card").count(), 1);
    await session.close();
  });

  it("stays on Refresh while it runs, and a press meanwhile starts nothing", async () => {
    let answer;
    const session = await open({
      mode: "desktop",
      replies: {
        snapshot: () => ({ ...emptySnapshot(), projects: [project("atlas", "Atlas")] }),
        refresh_projects: () =>
          new Promise((resolve) => {
            answer = () => resolve({ ...emptySnapshot(), projects: [project("atlas", "Atlas")] });
          }),
      },
    });
    const { page, bridge } = session;
    await loaded(page);
    const refresh = page.getByRole("button", { name: "Refresh workspace" });
    await press(page, refresh);
    await page.locator('.refresh-button[aria-disabled="true"]').waitFor();
    assert.equal(await focused(page), "Refresh workspace");
    await page.keyboard.press("Enter");
    assert.equal(bridge.invocations("refresh_projects").length, 1);
    answer();
    await page.locator('.refresh-button[aria-disabled="false"]').waitFor();
    assert.equal(await focused(page), "Refresh workspace");
    await session.close();
  });

  it("moves from the drawer's Stop to its Rerun once the run has ended, through the real engine", async () => {
    const engine = await engineSession("torvane-ui-focus-");
    try {
      const path = await engine.folder("sleeper");
      await engine.bridge.call("save_project", {
        project: project("sleeper", "Sleeper", {
          path,
          commands: [preset("nap", { name: "Nap", command: "sleep 300", category: "Custom", icon: "Terminal" })],
        }),
      });
      const runId = await engine.launch("sleeper", "nap");
      const session = await engine.open(open);
      const { page } = session;
      await page.locator(".statusbar button", { hasText: "Terminal" }).click();
      const drawer = page.getByRole("region", { name: "Command session" });
      await press(page, drawer.getByRole("button", { name: "Stop command" }));
      assert.equal(await engine.finished(runId), "cancelled");
      await drawer.getByRole("button", { name: "Stop command" }).waitFor({ state: "detached" });
      assert.equal(await focused(page), "Rerun command");
      await session.close();
    } finally {
      await engine.close();
    }
  });
});
