// The project cards in chromium, in desktop mode, at the window's size and
// at its minimum: the favourite star can be pressed, no text in the action
// bar is cut or spills out of its card, pinned actions show their names
// whole or move to the card's menu, and a run that never started reads its failure
// on the card and in the activity feed.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite, emptySnapshot, loaded } from "./harness.mjs";
import { preset, project, run } from "./records.mjs";

const SIZES = [
  { width: 1440, height: 940 },
  { width: 920, height: 650 },
];

const longNames = [
  preset("dev", { name: "Development server with hot reload", pinned: true, sortOrder: 0, icon: "Play" }),
  preset("migrate", {
    name: "Database migrations and seed data",
    category: "Database",
    pinned: true,
    sortOrder: 1,
    icon: "Database",
    description: "Applies pending migrations",
  }),
  preset("deploy", { name: "Deploy", category: "Deploy", icon: "Rocket" }),
];

const projects = [
  project("p1", "Quillmere", { commands: longNames }),
  project("p2", "Mossgate", { commands: longNames.map((action) => ({ ...action })) }),
  project("p3", "Harborwick", { commands: [preset("dev", { name: "Dev", pinned: true })] }),
];

const blocked = {
  category: "preflight",
  summary: "Required file missing: package.json",
  evidence: "package.json",
  nextStep: "Resolve the reported check, then create a new attempt with Retry.",
};

const runs = [
  run("r-blocked", {
    projectId: "p2",
    projectName: "Mossgate",
    presetId: "deploy",
    name: "Deploy",
    category: "Deploy",
    status: "failed",
    exitCode: null,
    details: { revision: 3, failure: blocked },
  }),
  run("r-deployed", {
    projectId: "p1",
    projectName: "Quillmere",
    presetId: "deploy",
    name: "Deploy",
    category: "Deploy",
    startedAt: Date.now() - 3 * 3_600_000,
  }),
];

// Every button and label of each card's action bar: whether its text is cut
// (or its box clipped), and whether it reaches past its card.
function actionBars(page) {
  return page.locator(".project-card").evaluateAll((cards) =>
    cards.map((card) => {
      const box = card.getBoundingClientRect();
      const bar = card.querySelector(".card-actions");
      const items = Array.from(bar.children).filter((item) => getComputedStyle(item).display !== "none");
      return {
        name: card.querySelector("h3").textContent,
        spills: bar.scrollWidth > bar.clientWidth + 0.5 || bar.getBoundingClientRect().right > box.right + 0.5,
        cut: items
          .filter((item) => item.scrollWidth > item.clientWidth + 0.5 || item.getBoundingClientRect().right > box.right)
          .map((item) => item.textContent || item.getAttribute("aria-label")),
        truncated: items
          .filter((item) => getComputedStyle(item).textOverflow === "ellipsis")
          .map((item) => item.textContent),
      };
    }),
  );
}

describe("the project cards in chromium", () => {
  const open = browserSuite();

  for (const size of SIZES) {
    it(`toggle favourites, show whole or named pinned actions and failures at ${size.width} × ${size.height}`, async () => {
      const session = await open({
        mode: "desktop",
        replies: {
          snapshot: () => ({ ...emptySnapshot(), projects, runs }),
          save_project: ({ project: saved }) => saved,
        },
      });
      const { page } = session;
      await page.setViewportSize(size);
      await loaded(page);
      await page.locator(".project-card").first().waitFor();

      // The star is drawn and takes a real press (not one sent past the stylesheet).
      const star = page.getByRole("button", { name: "Favorite Quillmere" });
      assert.ok(await star.isVisible(), "the star is shown");
      await star.click();
      await page.locator(".project-card .favorite.active").waitFor();
      assert.deepEqual(
        session.bridge.invocations("save_project").map(({ project: saved }) => [saved.id, saved.favorite]),
        [["p1", true]],
      );
      await star.click();
      await page.locator(".project-card .favorite.active").waitFor({ state: "detached" });

      for (const bar of await actionBars(page)) {
        assert.equal(bar.spills, false, `${bar.name}: the action bar reaches past its card`);
        assert.deepEqual(bar.cut, [], `${bar.name}: cut in the action bar`);
        assert.deepEqual(bar.truncated, [], `${bar.name}: truncated in the action bar`);
      }

      // Pinned actions: each shown with its icon and its whole name, the
      // tooltip "name or description · command"; one the bar cannot hold is
      // in the card's menu instead, never cut and never a bare icon.
      for (const name of ["Quillmere", "Harborwick"]) {
        const card = page.locator(".project-card", { hasText: name });
        const shown = await card.locator(".card-pinned-action").evaluateAll((buttons) =>
          buttons.map((button) => ({
            text: button.textContent,
            title: button.title,
            whole: button.scrollWidth <= button.clientWidth + 0.5,
          })),
        );
        for (const button of shown) {
          assert.ok(button.text !== "", `${name}: a pinned action without its name`);
          assert.ok(button.whole, `${name}: ${button.text} is cut`);
          assert.ok(button.title.endsWith(" · npm run dev") || button.title.endsWith(" · npm run migrate"), button.title);
        }
        await card.getByRole("button", { name: `More actions for ${name}` }).click();
        const listed = await card.locator(".dropdown-action").allTextContents();
        await page.keyboard.press("Escape");
        const pinnedNames = name === "Harborwick" ? ["Dev"] : ["Development server with hot reload", "Database migrations and seed data"];
        for (const pinnedName of pinnedNames) {
          const inBar = shown.filter((button) => button.text === pinnedName).length;
          const inMenu = listed.filter((text) => text === pinnedName).length;
          assert.equal(inBar + inMenu, 1, `${name}: ${pinnedName} is shown once, in the bar or the menu`);
        }
        if (name === "Harborwick") assert.deepEqual(shown.map((button) => button.text), ["Dev"], "a short name fits");
      }
      const migrations = page.locator(".project-card", { hasText: "Quillmere" }).locator(".card-pinned-action", {
        hasText: "Database migrations and seed data",
      });
      if ((await migrations.count()) > 0) {
        assert.equal(
          await migrations.getAttribute("title"),
          "Applies pending migrations · npm run migrate",
        );
      }

      // The deploy refused by preflight has no exit code: its summary is shown.
      const failed = page.locator(".project-card.failed .failure-label");
      assert.equal(await failed.textContent(), "Required file missing: package.json");
      const activity = page.locator(".activity-item", { hasText: "Mossgate" });
      assert.equal(
        await activity.locator(".orange-text").textContent(),
        "Deploy failed · Required file missing: package.json",
      );

      await session.screenshot(`cards-${size.width}`);
      await session.close();
    });
  }
});
