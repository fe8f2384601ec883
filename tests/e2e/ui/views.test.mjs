// The views of the sidebar in chromium: each renders on the demo's sample
// data, their filters and sort change what is listed, the retention change
// takes the whole list from a new snapshot, and the settings preferences
// outlive a reload.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite, emptySnapshot } from "./harness.mjs";
import { project, run as record } from "./records.mjs";

const VIEWS = [
  ["The Wendle", "the-wendle", ".stats-grid"],
  ["Dashboard", "dashboard", ".stats-grid"],
  ["Projects", "projects", ".project-grid"],
  ["Runs", "runs", ".data-table"],
  ["Deployments", "deployments", ".deployment-summary"],
  ["Activity", "activity", ".timeline"],
  ["Settings", "settings", ".settings-grid"],
];

async function navigate(page, view) {
  await page.locator("aside.sidebar .nav-item", { hasText: view }).first().click();
  await page.locator(".page-heading h1", { hasText: view }).waitFor();
}

const rowNames = (page) => page.locator(".data-table tbody tr td:first-child strong").allTextContents();

// A Rust project with no commit yet, and its cargo builds.
const quillmere = () =>
  project("p1", "Quillmere", {
    technologies: ["Rust"],
    packageManager: "",
    git: { branch: "main", commit: "", message: "", remote: "", changes: 0, ahead: 0, behind: 0 },
  });
const run = (id, startedAt, status = "success") =>
  record(id, {
    name: `Build ${id}`,
    command: "cargo build",
    commit: "",
    startedAt,
    status,
    pid: null,
    details: { revision: 2, triggerSource: "manual" },
  });

async function resultCount(page) {
  const text = await page.locator(".history-toolbar .tag").textContent();
  return Number(/^(\d+) results$/.exec(text ?? "")?.[1]);
}

describe("the views in chromium", () => {
  const open = browserSuite();

  it("render every view of the sidebar on the demo's sample data", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await page.locator(".project-card").first().waitFor();
    for (const [view, file, landmark] of VIEWS) {
      await navigate(page, view);
      await page.locator(landmark).first().waitFor();
      await session.screenshot(file);
    }
    await session.close();
  });

  it("list what the project filters, search and view mode ask for", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await navigate(page, "Projects");
    const cards = page.locator(".project-grid .project-card");
    await cards.first().waitFor();
    const all = await cards.count();
    assert.ok(all > 1);

    await page.getByRole("button", { name: /^Needs attention/ }).click();
    assert.equal(await cards.count(), 1);
    await page.getByRole("button", { name: /^All ?\d+$/ }).click();
    assert.equal(await cards.count(), all);

    await page.getByLabel("Search projects").fill("mossgate");
    assert.deepEqual(await page.locator(".project-card .project-name h3").allTextContents(), ["Mossgate"]);
    await page.getByLabel("Search projects").fill("no project is called this");
    await page.getByRole("button", { name: "Reset filters" }).click();
    assert.equal(await cards.count(), all);

    await page.getByRole("button", { name: "Table view" }).click();
    assert.equal(await page.locator(".project-table tbody tr").count(), all);
    assert.equal(await page.evaluate(() => localStorage.getItem("torvane-view")), "table");
    await session.close();
  });

  it("list what the history filters and sort orders ask for", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await navigate(page, "Runs");
    await page.locator(".data-table tbody tr").first().waitFor();
    const total = await resultCount(page);
    const newest = await rowNames(page);
    assert.equal(newest.length, total);

    await page.getByLabel("Sort history").selectOption("oldest");
    assert.deepEqual(await rowNames(page), [...newest].reverse());

    await page.getByLabel("Filter run status").selectOption("failed");
    assert.equal(await resultCount(page), 1);
    await page.getByLabel("Filter run status").selectOption("stopped");
    await page.getByText("No runs to show").waitFor();
    await page.getByLabel("Filter run status").selectOption("all");

    // Every sample run started today or yesterday: a bound before them empties the list.
    await page.getByLabel("History end date").fill("2001-01-01");
    assert.equal(await resultCount(page), 0);
    await page.getByLabel("History end date").fill("");
    await page.getByLabel("Search history").fill("cargo test");
    assert.equal(await resultCount(page), 1);

    // The filters stay across views, the search and status do not.
    await navigate(page, "Activity");
    assert.equal(await page.getByLabel("Search history").inputValue(), "");
    assert.equal(await page.getByLabel("Sort history").inputValue(), "oldest");
    assert.equal(await page.locator(".timeline-row").count(), total);
    await session.close();
  });

  it("replace the whole list with a new snapshot when the retention changes", async () => {
    const day = Date.now() - 3_600_000;
    const before = {
      ...emptySnapshot(),
      projects: [quillmere()],
      runs: [run("r1", day), run("r2", day + 1000), run("r3", day + 2000), run("live", day + 3000, "running")],
    };
    const pruned = { ...before, runs: [run("r3", day + 2000), run("live", day + 3000, "running")] };
    let current = before;
    const session = await open({
      mode: "desktop",
      replies: {
        snapshot: () => current,
        history_retention: (args) => {
          if (args.count === undefined) return 1000;
          current = pruned;
          return args.count;
        },
      },
    });
    const { page } = session;
    await navigate(page, "Runs");
    await page.locator(".data-table tbody tr").first().waitFor();
    assert.equal(await page.getByLabel("Execution retention").inputValue(), "1000");
    assert.equal(await resultCount(page), 4);

    await page.getByLabel("Execution retention").selectOption("50");
    await page
      .locator(".toast", { hasText: "Keeping the latest 50 completed executions. Active records are preserved." })
      .waitFor();
    assert.deepEqual(await rowNames(page), ["Quillmere · Build live", "Quillmere · Build r3"]);
    assert.equal(await page.getByLabel("Execution retention").inputValue(), "50");
    assert.deepEqual(session.bridge.invocations("history_retention").at(-1), { count: 50 });
    await session.close();
  });

  it("keep the settings preferences across a reload", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await navigate(page, "Settings");
    const toggle = page.getByRole("switch", { name: "Automatic Git refresh" });
    assert.equal(await toggle.getAttribute("aria-checked"), "true");
    // The switch's only content is its knob, which has no size without the stylesheet.
    await toggle.dispatchEvent("click");
    await page.getByLabel("Default project view").selectOption("table");
    assert.deepEqual(
      await page.evaluate(() => [localStorage.getItem("torvane-refresh"), localStorage.getItem("torvane-view")]),
      ["off", "table"],
    );

    await page.reload({ waitUntil: "load" });
    await navigate(page, "Settings");
    assert.equal(await page.getByRole("switch", { name: "Automatic Git refresh" }).getAttribute("aria-checked"), "false");
    assert.equal(await page.getByLabel("Default project view").inputValue(), "table");
    await navigate(page, "Dashboard");
    await page.locator(".project-table").waitFor();
    assert.equal(await page.getByRole("button", { name: "Table view" }).getAttribute("class"), "icon-btn active");
    await session.close();
  });

  it("reset the demo workspace from the settings", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await page.locator(".project-card").first().waitFor();
    const projects = await page.locator(".project-card").count();
    const favorite = page.locator('[aria-label="Favorite Quillmere"]');
    assert.equal(await favorite.getAttribute("class"), "icon-btn favorite active");
    await favorite.click();
    await page.locator('[aria-label="Favorite Quillmere"]:not(.active)').waitFor();
    await navigate(page, "Settings");
    await page.getByRole("button", { name: "Reset demo workspace" }).click();
    await page.locator(".toast", { hasText: "Demo workspace reset" }).waitFor();
    await navigate(page, "The Wendle");
    assert.equal(await page.locator(".project-card").count(), projects);
    assert.equal(
      await page.locator('[aria-label="Favorite Quillmere"]').getAttribute("class"),
      "icon-btn favorite active",
    );
    await session.close();
  });
});
