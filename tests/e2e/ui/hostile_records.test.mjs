// The interface in chromium, in desktop mode, fed records that are cut
// short: a snapshot whose project has only id, name and path, runs of only
// id and status, a bare pushed update and a bare reply to a save. The
// window keeps drawing every view, the drawer and the project page.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite, emptySnapshot, loaded } from "./harness.mjs";

const bare = { id: "p1", name: "Atlas", path: "/home/dev/atlas" };
const bareRuns = [
  { id: "r1", status: "failed" },
  { id: "r2", status: "running", projectId: "p1" },
];

const VIEWS = ["Dashboard", "Projects", "Runs", "Deployments", "Activity", "Settings", "The Wendle"];

describe("records cut short in chromium", () => {
  const open = browserSuite();

  it("draws every view, the drawer and the project page from them", async () => {
    const session = await open({
      mode: "desktop",
      replies: {
        snapshot: () => ({ projects: [bare], runs: bareRuns }),
        refresh_projects: () => ({ ...emptySnapshot(), projects: [bare] }),
        save_project: () => ({ ...bare, favorite: true }),
        suggest_actions: () => [{ id: "s1" }],
      },
    });
    const { page } = session;
    await loaded(page);
    const card = page.locator(".project-card");
    await card.locator("h3", { hasText: "Atlas" }).waitFor();
    assert.equal(await card.locator(".card-path").textContent(), "/home/dev/atlas");

    for (const view of VIEWS) {
      await page.locator("aside.sidebar .nav-item", { hasText: view }).first().click();
      await page.locator(".page-heading h1", { hasText: view }).waitFor();
      assert.equal(await page.locator("[role=alert]").count(), 0, `${view} shows an error`);
    }

    await session.push("run-update", { id: "r3", status: "running", projectId: "p1" });
    await page.getByRole("button", { name: "Terminal", exact: true }).click();
    const drawer = page.getByRole("region", { name: "Command session" });
    await drawer.getByText("1 lines").waitFor();
    await drawer.locator(".execution-details summary").click();
    assert.equal(await page.locator("[role=alert]").count(), 0, "the drawer shows an error");
    await drawer.getByRole("button", { name: "Close terminal" }).click();

    await page.getByRole("button", { name: "Favorite Atlas" }).click();
    await page.locator(".project-card .favorite.active").waitFor();
    await page.getByRole("button", { name: "Refresh workspace" }).click();
    await page.locator(".project-card .favorite:not(.active)").waitFor();

    await card.locator(".project-name").click();
    for (const tab of ["Overview", "Actions", "Processes", "Git", "Deployments", "History", "Settings"]) {
      await page.locator(".page-tabs [role=tab]", { hasText: tab }).click();
      assert.equal(await page.locator("[role=alert]").count(), 0, `the ${tab} tab shows an error`);
    }
    assert.equal(await page.locator(".detail-header h1").textContent(), "Atlas");
    await session.close();
  });
});
