// The interface in chromium, in desktop mode, fed records that are cut
// short or hostile. A snapshot whose project has only id, name and path,
// runs of only id and status, a bare pushed update and a bare reply to a
// save: the window keeps drawing every view, the drawer and the project
// page. Names, paths and output holding bidirectional controls: output and
// paths show the controls as markers, names cannot reorder the labels
// around them.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite, emptySnapshot, loaded } from "./harness.mjs";
import { preset, project, run } from "./records.mjs";

const RLO = "\u202E";

// Whether `text`, somewhere inside `element`, is drawn left to right: its
// first character to the left of its last.
function drawnLeftToRight(locator, text) {
  return locator.evaluate((element, wanted) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(wanted);
      if (at < 0) continue;
      const rect = (offset) => {
        const range = document.createRange();
        range.setStart(node, offset);
        range.setEnd(node, offset + 1);
        return range.getBoundingClientRect();
      };
      return rect(at).left < rect(at + wanted.length - 1).left;
    }
    return null;
  }, text);
}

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

  it("shows direction controls in output and paths as markers, and isolates names", async () => {
    const atlas = project("p1", "Atlas", {
      path: `/home/dev/${RLO}gnp.exe`,
      commands: [preset("dev", { name: `Serve${RLO} it` })],
    });
    const serving = run("r1", {
      projectName: "Atlas",
      presetId: "dev",
      name: `Serve${RLO} it`,
      cwd: `/home/dev/${RLO}gnp.exe`,
      status: "running",
      output: `ready\nsaved ${RLO}gnp.exe\n`,
      details: { revision: 1 },
    });
    const session = await open({
      mode: "desktop",
      replies: { snapshot: () => ({ ...emptySnapshot(), projects: [atlas], runs: [serving] }) },
    });
    const { page } = session;
    await loaded(page);

    const path = page.locator(".card-path");
    assert.equal(await path.textContent(), "/home/dev/U+202Egnp.exe");
    assert.equal(await path.locator(".bidi-control").count(), 1);
    assert.equal(await drawnLeftToRight(path, "gnp.exe"), true, "the card's path");

    await page.getByRole("button", { name: "Terminal", exact: true }).click();
    const drawer = page.getByRole("region", { name: "Command session" });
    const line = drawer.locator(".terminal-output > div", { hasText: "saved" });
    await line.waitFor();
    assert.equal(await line.locator(".bidi-control").textContent(), "U+202E");
    assert.equal(await drawnLeftToRight(line, "gnp.exe"), true, "the output line");
    assert.equal(await drawnLeftToRight(drawer.locator(".terminal-path"), "gnp.exe"), true, "the drawer's path");

    // The action's name holds an override; the drawer's own words read on.
    const summary = drawer.locator(".execution-details summary");
    assert.equal(await drawnLeftToRight(summary, " · Execution details"), true, "the details' summary");

    await page.locator("aside.sidebar .nav-item", { hasText: "Activity" }).click();
    const entry = page.locator(".timeline-row").first();
    assert.equal(await drawnLeftToRight(entry, "running"), true, "the timeline");
    await session.close();
  });
});
