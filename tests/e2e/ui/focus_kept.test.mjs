// The focus never falls to the page's body when the control that has it
// goes away or becomes unavailable: a deleted action hands it to the next
// action's Run (else the previous one's, else the list), never to a control
// that deletes, and a move button that became unusable to its neighbour in
// the same row; the drawer's Stop to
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

/** The page of a project Atlas with these actions, saved as the native side would; reviews stay at their preflight. */
async function atlasPage(open, commands) {
  let current = project("atlas", "Atlas", { commands });
  const session = await open({
    mode: "desktop",
    replies: {
      snapshot: () => ({ ...emptySnapshot(), projects: [current] }),
      save_project: (args) => (current = args.project),
      suggest_actions: () => [],
      prepare_execution: () => new Promise(() => {}),
    },
  });
  await loaded(session.page);
  await session.page.locator(".project-card .project-name", { hasText: "Atlas" }).click();
  await session.page.locator(".project-action-row").first().waitFor();
  return session;
}

describe("the focus when its control goes", () => {
  const open = browserSuite();

  it("moves from a deleted action to the next action's Run, then the previous one's, then the list", async () => {
    const session = await atlasPage(open, [
      build("alpha", "Alpha", 0),
      build("beta", "Beta", 1),
      build("gamma", "Gamma", 2),
      build("delta", "Delta", 3),
    ]);
    const { page, bridge } = session;
    const listed = () => page.locator(".project-action-row strong").allTextContents();

    // Every control of a row names its action.
    const named = await page.locator(".project-action-row").evaluateAll((rows) =>
      rows.map((row) => [...row.querySelectorAll("button")].map((b) => b.getAttribute("aria-label") ?? b.textContent.trim())),
    );
    assert.deepEqual(named[1], ["Move Beta up", "Pin Beta", "Move Beta down", "Edit Beta", "Delete Beta", "Run Beta", "More options for Beta"]);

    for (const [deleted, how, next] of [
      ["Beta", "Delete", "Run Gamma"],
      ["Delta", "menu", "Run Gamma"],
      ["Gamma", "Delete", "Run Alpha"],
      ["Alpha", "Delete", "Project actions"],
    ]) {
      if (how === "Delete") {
        await press(page, page.getByRole("button", { name: `Delete ${deleted}` }));
      } else {
        await press(page, page.getByRole("button", { name: `More options for ${deleted}` }));
        await page.getByRole("menuitem", { name: "Delete" }).focus();
        await page.keyboard.press("Enter");
      }
      await page.getByRole("button", { name: `Delete ${deleted}` }).waitFor({ state: "detached" });
      assert.equal(await focused(page), next, `after deleting ${deleted} with ${how}`);
      if (next === "Run Gamma" && how === "Delete") {
        // A second Enter opens the next action's review; it deletes nothing.
        const saves = bridge.invocations("save_project").length;
        await page.keyboard.press("Enter");
        const review = page.getByRole("dialog", { name: "Review project action" });
        await review.waitFor();
        await page.keyboard.press("Escape");
        await review.waitFor({ state: "detached" });
        assert.equal(bridge.invocations("save_project").length, saves);
        assert.deepEqual(await listed(), ["Alpha", "Gamma", "Delta"]);
        assert.equal(await focused(page), "Run Gamma");
      }
    }
    await session.close();
  });

  it("moves from a move button that became unusable to the nearest control of the same action", async () => {
    const session = await atlasPage(open, [build("alpha", "Alpha", 0), build("beta", "Beta", 1)]);
    const { page } = session;
    await press(page, page.getByRole("button", { name: "Move Beta up" }));
    await page.getByRole("button", { name: "Move Beta up" }).and(page.locator(":disabled")).waitFor();
    assert.equal(await focused(page), "Pin Beta");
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
