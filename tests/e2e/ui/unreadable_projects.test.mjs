// The interface in chromium, in desktop mode, over a store that holds a
// project row the engine could not read: the warning names it and why, on
// every view, the other projects and their history are listed, and the
// warning follows what a refresh answers.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite, emptySnapshot, loaded } from "./harness.mjs";
import { project, run } from "./records.mjs";

const REASON = "missing field `name` at line 1 column 11";

const projects = [project("p1", "Quillmere"), project("p2", "Mossgate", { group: "Edge" })];
const runs = [run("r1", { projectId: "p1", projectName: "Quillmere" }), run("r2", { projectId: "p2", projectName: "Mossgate" })];

describe("an unreadable stored project in chromium", () => {
  const open = browserSuite();

  it("is named in a warning while everything else is shown", async () => {
    let unreadable = [
      { id: "bp", reason: REASON },
      { id: "\u202Eevil", reason: "expected `,` or `}` at line 1 column 9" },
    ];
    const session = await open({
      mode: "desktop",
      replies: {
        snapshot: () => ({ ...emptySnapshot(), projects, runs, unreadableProjects: unreadable }),
        refresh_projects: () => ({ ...emptySnapshot(), projects, runs, unreadableProjects: unreadable }),
      },
    });
    const { page } = session;
    await loaded(page);
    const warning = page.getByRole("region", { name: "2 stored projects could not be read" });
    await warning.waitFor();
    const items = await warning.locator("li").allTextContents();
    assert.deepEqual(items, [`bp: ${REASON}`, "\u202Eevil: expected `,` or `}` at line 1 column 9"]);
    assert.match(await warning.textContent(), /kept in the store as they are/);
    await page.locator(".project-card h3", { hasText: "Quillmere" }).waitFor();
    await page.locator(".project-card h3", { hasText: "Mossgate" }).waitFor();
    assert.match(await page.locator(".statusbar").textContent(), /2 projects/);
    await session.screenshot("unreadable-projects");

    for (const view of ["Projects", "Runs", "Settings"]) {
      await page.locator("aside.sidebar .nav-item", { hasText: view }).first().click();
      await page.locator(".page-heading h1", { hasText: view }).waitFor();
      assert.equal(await warning.count(), 1, `${view} hides the warning`);
    }
    await page.locator("aside.sidebar .nav-item", { hasText: "Runs" }).first().click();
    await page.locator(".page-content", { hasText: "Mossgate" }).waitFor();

    // Once a refresh names none (the row was removed or mended), it goes.
    unreadable = [];
    await page.getByRole("button", { name: "Refresh workspace" }).click();
    await warning.waitFor({ state: "detached" });
    assert.equal(await page.locator(".store-warning").count(), 0);
    await session.close();
  });

  it("shows nothing from an engine that names no unreadable rows", async () => {
    const session = await open({
      mode: "desktop",
      replies: { snapshot: () => ({ ...emptySnapshot(), projects }) },
    });
    const { page } = session;
    await loaded(page);
    await page.locator(".project-card h3", { hasText: "Quillmere" }).waitFor();
    assert.equal(await page.locator(".store-warning").count(), 0);
    await session.close();
  });
});
