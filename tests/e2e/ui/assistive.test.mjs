// What assistive technology is told, in chromium: one polite live region,
// there and empty at rest, says each run's start, end, stop and refused
// launch and each notification once, and no output line; controls say
// their state (current view, pressed links, the drawer's folding and
// maximising); icons are hidden; a right-to-left name is cut at its own
// end; nothing scrolls sideways at 200 % zoom; the demo's drawer opened at
// start keeps to its toolbar.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite, emptySnapshot, loaded } from "./harness.mjs";
import { preset, project, run } from "./records.mjs";

const atlas = project("p1", "Atlas", {
  commands: [
    preset("dev", { name: "Dev", category: "Development" }),
    preset("build", { name: "Build", category: "Build" }),
    preset("ship", { name: "Ship", category: "Deploy" }),
  ],
});

const atlasRun = (id, name, revision, fields) =>
  run(id, { projectName: "Atlas", name, presetId: name.toLowerCase(), details: { revision }, ...fields });

/** Every sentence added to the page's live regions, in order, kept in the page. */
const listenToLiveRegions = () => {
  window.__told__ = [];
  new MutationObserver((changes) => {
    for (const change of changes) {
      const region = change.target.closest?.("[aria-live=polite], [aria-live=assertive]");
      if (!region) continue;
      for (const node of change.addedNodes) if (node.textContent) window.__told__.push(node.textContent);
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
};

/** Live regions that speak: polite or assertive by attribute or by role, and not silenced. */
const speakingRegions = () =>
  document.querySelectorAll(
    "[aria-live=polite], [aria-live=assertive], [role=status]:not([aria-live=off]), [role=log]:not([aria-live=off])",
  ).length;

describe("what assistive technology is told, in chromium", () => {
  const open = browserSuite();

  it("tells each run's start, end, stop and refused launch and each notification once, and no output line", async () => {
    const started = Date.now() - 60_000;
    const session = await open({
      mode: "desktop",
      replies: {
        snapshot: () => ({
          ...emptySnapshot(),
          projects: [atlas],
          runs: [
            atlasRun("live", "Dev", 1, { status: "running", startedAt: started }),
            atlasRun("old", "Build", 1, { status: "failed", exitCode: 1 }),
          ],
        }),
      },
    });
    const { page } = session;
    await page.evaluate(listenToLiveRegions);
    await loaded(page);
    await page.locator(".project-card").waitFor();
    assert.equal(await page.evaluate(speakingRegions), 1, "one live region at rest");
    assert.equal(await page.locator("[role=status][aria-live=polite]").textContent(), "", "empty at rest");

    const expected = [];
    const told = async (sentence) => {
      expected.push(sentence);
      await page.waitForFunction((count) => window.__told__.length >= count, expected.length);
    };

    // Output lines of a running run: nothing; then a quick build's whole life.
    for (let line = 1; line <= 3; line++) {
      await session.push("run-update", atlasRun("live", "Dev", 1 + line, { status: "running", startedAt: started, output: "x\n".repeat(line) }));
    }
    const now = Date.now();
    await session.push("run-update", atlasRun("quick", "Build", 1, { status: "awaiting_confirmation", startedAt: now, endedAt: null }));
    await session.push("run-update", atlasRun("quick", "Build", 2, { status: "running", startedAt: now, endedAt: null }));
    await told("Atlas · Build: started");
    await session.push("run-update", atlasRun("quick", "Build", 3, { status: "success", startedAt: now, endedAt: now + 300 }));
    await told("Atlas · Build: succeeded");

    // A stop of the running dev server.
    await session.push("run-update", atlasRun("live", "Dev", 9, { status: "cancelled", startedAt: started, endedAt: now }));
    await told("Atlas · Dev: stopped");

    // A launch the engine refused, and a review withdrawn (said nothing).
    const failure = { category: "port", summary: "Port 3000 is in use", evidence: "", nextStep: "" };
    await session.push("run-update", atlasRun("refused", "Ship", 1, { status: "awaiting_confirmation", startedAt: now, endedAt: null }));
    await session.push("run-update", atlasRun("withdrawn", "Build", 1, { status: "awaiting_confirmation", startedAt: now, endedAt: null }));
    await session.push("run-update", atlasRun("withdrawn", "Build", 2, { status: "cancelled", startedAt: now, endedAt: now + 1 }));
    await session.push("run-update", atlasRun("refused", "Ship", 2, { status: "failed", startedAt: now, endedAt: now + 1, details: { revision: 2, failure } }));
    // The refusal and its notice read the same: told once.
    await told("Atlas · Ship: failed — Port 3000 is in use");
    await page.locator(".toast", { hasText: "Port 3000 is in use" }).waitFor();

    // A long run's end comes with its notice: one sentence for both.
    await session.push("run-update", atlasRun("long", "Build", 1, { status: "running", startedAt: now - 30_000, endedAt: null }));
    await told("Atlas · Build: started");
    await session.push("run-update", atlasRun("long", "Build", 2, { status: "success", startedAt: now - 30_000, endedAt: now }));
    await told("Atlas · Build: succeeded");
    await page.locator(".toast").waitFor();
    assert.equal(await page.evaluate(speakingRegions), 1, "still one live region with the notification shown");

    // A notification of the page's own.
    await page.getByRole("button", { name: "Manage wendles" }).click();
    await told("Open a project → Settings to create or assign its wendle.");

    assert.deepEqual(await page.evaluate(() => window.__told__), expected);
    await session.close();
  });

  it("says which view is current, which links are on, and how the drawer is folded", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    const current = () =>
      page.evaluate(() =>
        Array.from(document.querySelectorAll("[aria-current=page]"), (element) => element.querySelector("span").textContent),
      );
    assert.deepEqual(await current(), ["The Wendle"]);
    await page.locator("aside.sidebar .nav-item", { hasText: "Runs" }).click();
    assert.deepEqual(await current(), ["Runs"]);

    const favorites = page.locator(".wendle-links button", { hasText: "Favorites" });
    const kestrow = page.locator(".wendle-links button", { hasText: "Kestrow" });
    assert.equal(await favorites.getAttribute("aria-pressed"), "false");
    await favorites.click();
    assert.equal(await favorites.getAttribute("aria-pressed"), "true");
    assert.equal(await kestrow.getAttribute("aria-pressed"), "false");
    await kestrow.click();
    assert.equal(await kestrow.getAttribute("aria-pressed"), "true");

    // The drawer the demo opened at start keeps to its toolbar until a run is asked for.
    const drawer = page.getByRole("region", { name: "Command session" });
    const fold = drawer.getByRole("button", { name: "Expand terminal" });
    assert.equal(await fold.getAttribute("aria-expanded"), "false");
    assert.ok((await drawer.boundingBox()).height <= 37, "folded to its 36 px toolbar");
    assert.equal(await drawer.locator(".terminal-tabs button.selected").textContent(), "quillmere development");
    await page.locator("aside.sidebar .nav-item", { hasText: "The Wendle" }).click();
    await page.locator(".project-card", { hasText: "Quillmere" }).getByRole("button", { name: "Logs" }).click();
    await drawer.locator(".terminal-output").waitFor();
    assert.equal(await drawer.getByRole("button", { name: "Collapse terminal" }).getAttribute("aria-expanded"), "true");

    const maximize = drawer.getByRole("button", { name: "Maximize terminal" });
    assert.equal(await maximize.getAttribute("aria-pressed"), "false");
    await maximize.click();
    assert.equal(await maximize.getAttribute("aria-pressed"), "true");
    for (const button of await drawer.locator(".terminal-tools button").all()) {
      const box = await button.boundingBox();
      assert.ok(box.width >= 24 && box.height >= 24, `${await button.getAttribute("aria-label")} is ${box.width} × ${box.height}`);
    }
    await session.close();
  });

  it("hides every icon from assistive technology", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    await page.locator(".project-card").first().waitFor();
    const icons = await page.evaluate(() => {
      const all = document.querySelectorAll("svg");
      return { all: all.length, shown: Array.from(all).filter((icon) => icon.getAttribute("aria-hidden") !== "true").length };
    });
    assert.ok(icons.all > 50, "the home view draws its icons");
    assert.equal(icons.shown, 0, "icons exposed to assistive technology");
    await session.close();
  });

  it("cuts a long right-to-left name at its own end, and a left-to-right one at its end", async () => {
    const arabic = "2024 مشروع الدفع الإلكتروني للمتجر الرئيسي في المدينة الكبيرة والفروع التابعة لها في كل المناطق";
    const latin = "Payments platform for the main store of the city and more";
    const projects = [project("p1", arabic), project("p2", latin)];
    const session = await open({ mode: "desktop", replies: { snapshot: () => ({ ...emptySnapshot(), projects, runs: [] }) } });
    const { page } = session;
    await loaded(page);
    await page.locator(".project-card").first().waitFor();

    // How the box that cuts a name lays it out: its direction, whether the
    // name is cut, and whether its first words are drawn inside it.
    const cut = (selector, words) =>
      page.evaluate(
        ([selector, words]) => {
          const box = document.querySelector(selector);
          const text = document.createTreeWalker(box, NodeFilter.SHOW_TEXT).nextNode();
          const shown = box.getBoundingClientRect();
          const inside = (word) => {
            const range = document.createRange();
            const at = text.data.indexOf(word);
            range.setStart(text, at);
            range.setEnd(text, at + word.length);
            const drawn = range.getBoundingClientRect();
            return drawn.left >= shown.left - 0.5 && drawn.right <= shown.right + 0.5;
          };
          return { direction: getComputedStyle(box).direction, cut: box.scrollWidth > box.clientWidth, shown: words.every(inside) };
        },
        [selector, words],
      );
    const rtl = { direction: "rtl", cut: true, shown: true };
    assert.deepEqual(await cut(".project-card:nth-child(1) .project-name h3", ["2024", "مشروع"]), rtl, "the card");
    assert.deepEqual(
      await cut(".project-card:nth-child(2) .project-name h3", ["Payments"]),
      { direction: "ltr", cut: true, shown: true },
      "a left-to-right name",
    );
    await page.locator(".project-card", { hasText: "2024" }).locator(".project-name").click();
    await page.locator(".detail-header h1").waitFor();
    await page.setViewportSize({ width: 720, height: 470 });
    assert.deepEqual(await cut(".breadcrumb-active", ["2024", "مشروع"]), rtl, "the breadcrumb");
    assert.deepEqual(await cut(".detail-header h1", ["2024", "مشروع"]), rtl, "the page heading");
    await session.close();
  });

  it("scrolls no view sideways at 200 % zoom", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    // 200 % of a 1440 × 940 window: half as many CSS pixels.
    await page.setViewportSize({ width: 720, height: 470 });
    await loaded(page);
    const wider = () =>
      page.evaluate(() =>
        [document.documentElement, document.querySelector(".main-scroll")]
          .filter((box) => box.scrollWidth > box.clientWidth)
          .map((box) => `${box.className || box.tagName} by ${box.scrollWidth - box.clientWidth}px`),
      );
    for (const view of ["The Wendle", "Dashboard", "Projects", "Runs", "Deployments", "Activity", "Settings"]) {
      await page.locator("aside.sidebar .nav-item", { hasText: view }).click();
      await page.locator(".page-heading h1", { hasText: view }).waitFor();
      assert.deepEqual(await wider(), [], view);
    }
    await page.locator("aside.sidebar .nav-item", { hasText: "The Wendle" }).click();
    await page.locator(".project-card", { hasText: "Quillmere" }).locator(".project-name").click();
    for (const name of ["Overview", "Actions", "Processes", "Git", "Deployments", "History", "Settings"]) {
      // The Processes tab carries its count in its name.
      await page.getByRole("tab", { name: new RegExp(`^${name}`) }).click();
      assert.deepEqual(await wider(), [], `the project's ${name} tab`);
    }
    await session.close();
  });
});
