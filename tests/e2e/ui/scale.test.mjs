// A large workspace in chromium: 5,000 projects and 2,000 runs. The views
// draw only what is in sight, yet every card and history row is reached by
// scrolling or by the keyboard as in a short list and acts as before; the
// counts, the searches and the palette work on the whole data; the space of
// the undrawn lines keeps the last card flush with what follows the list at
// every column count.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite, emptySnapshot, loaded } from "./harness.mjs";
import { preset, project, run } from "./records.mjs";

const kProjects = 5000;
const kRuns = 2000;
// How many runs the page keeps of a snapshot's (beside active ones).
const kListed = 500;

const name = (index) => `Project ${String(index).padStart(4, "0")}`;

function workspace() {
  const projects = Array.from({ length: kProjects }, (_, i) =>
    project(`p${i}`, name(i), {
      group: `Group ${i % 5}`,
      commands: [preset(`p${i}-dev`, { name: "Dev", category: "Development" })],
    }),
  );
  const now = Date.now();
  // Newest first; every seventh failed. Each command names its run.
  const runs = Array.from({ length: kRuns }, (_, i) =>
    run(`r${i}`, {
      projectId: `p${i % kProjects}`,
      projectName: name(i % kProjects),
      presetId: `p${i % kProjects}-dev`,
      name: `Job ${i}`,
      command: `npm run job-${i}`,
      status: i % 7 === 0 ? "failed" : "success",
      startedAt: now - (i + 1) * 60_000,
    }),
  );
  return { ...emptySnapshot(), projects, runs };
}

async function navigate(page, view) {
  await page.locator("aside.sidebar .nav-item", { hasText: view }).first().click();
  await page.locator(".page-heading h1", { hasText: view }).waitFor();
}

const nextFrame = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));

// Scrolls the main area down a step at a time, a frame apart, as a wheel
// does, until an element matching `selector` whose text includes `text` is
// drawn; then brings it into sight and answers its locator. A step is
// shorter than the part in sight, so every line comes into sight on the way.
async function scrollTo(page, selector, text) {
  const found = await page.evaluate(
    async ([selector, text]) => {
      const main = document.querySelector(".main-scroll");
      const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
      const match = () => [...document.querySelectorAll(selector)].some((element) => element.textContent.includes(text));
      for (let step = 0; step < 2000 && !match(); step++) {
        main.scrollBy(0, 800);
        await frame();
      }
      return match();
    },
    [selector, text],
  );
  assert.ok(found, `scrolled to the end without reaching ${text}`);
  const target = page.locator(selector, { hasText: text });
  await target.scrollIntoViewIfNeeded();
  return target;
}

const scrollToEnd = (page) =>
  page.evaluate(() => {
    const main = document.querySelector(".main-scroll");
    main.scrollTop = main.scrollHeight;
    return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  });

// How far below the last card of the grid the floor footer starts.
const footerGap = (page) =>
  page.evaluate(() => {
    const cards = document.querySelectorAll(".project-grid > .project-card");
    const last = cards[cards.length - 1];
    return {
      last: last.querySelector("h3").textContent,
      gap: document.querySelector(".floor-footer").getBoundingClientRect().top - last.getBoundingClientRect().bottom,
      inSight: last.getBoundingClientRect().bottom <= document.querySelector(".main-scroll").getBoundingClientRect().bottom,
    };
  });

describe("a workspace of 5,000 projects and 2,000 runs in chromium", () => {
  const open = browserSuite();
  const start = async () => {
    const snapshot = workspace();
    const session = await open({
      mode: "desktop",
      replies: {
        snapshot: () => snapshot,
        refresh_projects: () => snapshot,
        suggest_actions: () => [],
        open_project: () => null,
        search_executions: () => [],
      },
    });
    await loaded(session.page);
    return session;
  };

  it("draws a few cards, counts them all, and reaches a far card by scrolling to act on it", async () => {
    const session = await start();
    const { page } = session;
    const cards = page.locator(".project-grid > .project-card");
    await cards.first().waitFor();
    assert.ok((await cards.count()) < 100, "only the cards in sight are drawn");
    assert.equal(await page.locator(".project-control-title .count").textContent(), String(kProjects));
    // Every seventh of the 500 listed runs failed, each the newest of its project.
    const failed = Math.ceil(kListed / 7);
    assert.deepEqual(await page.locator(".status-filters button").allTextContents(), [
      `All${kProjects}`,
      "Running0",
      `Stopped${kProjects - failed}`,
      `Needs attention${failed}`,
    ]);
    assert.equal(await page.locator(".statusbar .orange-text").textContent(), `${failed} needs attention`);

    const far = await scrollTo(page, ".project-card", name(4321));
    await far.getByRole("button", { name: `More actions for ${name(4321)}` }).click();
    await far.getByRole("button", { name: "Open in VS Code" }).click();
    assert.deepEqual(session.bridge.invocations("open_project").at(-1), { projectId: "p4321", target: "editor" });

    await far.locator(".project-name").click();
    await page.locator(".detail-header h1", { hasText: name(4321) }).waitFor();
    await session.close();
  });

  it("keeps the last card flush with the footer at three columns and at one", async () => {
    const session = await start();
    const { page } = session;
    await page.locator(".project-card").first().waitFor();
    await scrollToEnd(page);
    const wide = await footerGap(page);
    assert.equal(wide.last, name(kProjects - 1));
    assert.ok(wide.inSight && wide.gap >= 0 && wide.gap < 40, `the footer follows the last card: ${JSON.stringify(wide)}`);

    await page.setViewportSize({ width: 440, height: 800 });
    const columns = await page.evaluate(
      () => getComputedStyle(document.querySelector(".project-grid")).gridTemplateColumns.split(" ").length,
    );
    assert.equal(columns, 1);
    await scrollToEnd(page);
    const narrow = await footerGap(page);
    assert.equal(narrow.last, name(kProjects - 1));
    assert.ok(narrow.inSight && narrow.gap >= 0 && narrow.gap < 40, `the footer follows the last card: ${JSON.stringify(narrow)}`);
    await session.close();
  });

  it("reaches a far row of the project table and opens its project", async () => {
    const session = await start();
    const { page } = session;
    await navigate(page, "Projects");
    await page.getByRole("button", { name: "Table view" }).click();
    const rows = page.locator(".project-table tbody tr[aria-rowindex]");
    await rows.first().waitFor();
    assert.ok((await rows.count()) < 100);
    assert.equal(await page.locator(".project-table").getAttribute("aria-rowcount"), String(kProjects + 1));
    const far = await scrollTo(page, ".table-project", name(3999));
    assert.equal(await far.locator("xpath=ancestor::tr").getAttribute("aria-rowindex"), String(3999 + 2));
    await far.click();
    await page.locator(".detail-header h1", { hasText: name(3999) }).waitFor();
    await session.close();
  });

  it("reaches a far history row by scrolling and by the keyboard, and opens its output", async () => {
    const session = await start();
    const { page } = session;
    await navigate(page, "Runs");
    const rows = page.locator(".data-table tbody tr.history-row");
    await rows.first().waitFor();
    assert.equal(await page.locator(".history-toolbar .tag").textContent(), `${kListed} results`);
    assert.ok((await rows.count()) < 100, "only the rows in sight are drawn");

    const far = await scrollTo(page, ".data-table tbody tr.history-row", "npm run job-480");
    await far.click();
    await page.locator(".terminal-meta code", { hasText: "npm run job-480" }).waitFor();
    await page.getByRole("button", { name: "Close terminal" }).click();

    // From the first row, Tab goes row by row beyond the rows drawn at first.
    await page.evaluate(() => (document.querySelector(".main-scroll").scrollTop = 0));
    await nextFrame(page);
    await rows.first().locator("button.history-logs").focus();
    for (let step = 0; step < 60; step++) {
      await page.keyboard.press("Tab");
      await nextFrame(page);
    }
    assert.equal(await page.evaluate(() => document.activeElement.closest("tr")?.querySelector("code")?.textContent), "npm run job-60");
    await page.keyboard.press("Enter");
    await page.locator(".terminal-meta code", { hasText: "npm run job-60" }).waitFor();
    await session.close();
  });

  it("finds what is not drawn through the project search, the history search and the palette", async () => {
    const session = await start();
    const { page } = session;
    await navigate(page, "Projects");
    await page.getByLabel("Search projects").fill(name(4444));
    assert.deepEqual(await page.locator(".project-card h3").allTextContents(), [name(4444)]);

    await navigate(page, "Activity");
    // The project filter holds every project once it is reached for.
    const filter = page.getByLabel("Filter history project");
    await filter.focus();
    assert.equal(await filter.locator("option").count(), kProjects + 1);
    await filter.selectOption("p321");
    assert.equal(await page.locator(".history-toolbar .tag").textContent(), "1 results");
    await filter.selectOption("all");
    await page.getByLabel("Search history").fill("job-499");
    assert.equal(await page.locator(".history-toolbar .tag").textContent(), "1 results");
    assert.equal(await page.locator(".timeline-row code").textContent(), "npm run job-499");

    // The palette key is not taken from inside a field.
    await page.locator(".page-heading h1").click();
    await page.keyboard.press("Control+k");
    await page.getByLabel("Search commands").fill(`open editor · ${name(4998)}`);
    await page.getByLabel("Search commands").press("Enter");
    assert.deepEqual(session.bridge.invocations("open_project").at(-1), { projectId: "p4998", target: "editor" });
    await session.close();
  });
});
