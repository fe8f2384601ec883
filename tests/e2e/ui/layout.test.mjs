// The layout in chromium at the largest usual window and at the window's
// minimum: every view, the project page's tabs, each dialog and the output
// drawer on the demo's sample data, each saved as a screenshot named
// <piece>-<width>.png. At both sizes nothing scrolls sideways, the frame's
// pieces sit next to one another without overlapping, and dialogs fit the
// window.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite } from "./harness.mjs";

const SIZES = [
  { width: 1440, height: 940 },
  { width: 920, height: 650 },
];

const VIEWS = [
  ["The Wendle", "home"],
  ["Dashboard", "dashboard"],
  ["Projects", "projects"],
  ["Runs", "runs"],
  ["Deployments", "deployments"],
  ["Activity", "activity"],
  ["Settings", "settings"],
];

const TABS = ["Overview", "Actions", "Processes", "Git", "Deployments", "History", "Settings"];

async function navigate(page, view) {
  await page.locator("aside.sidebar .nav-item", { hasText: view }).first().click();
  await page.locator(".page-heading h1", { hasText: view }).waitFor();
}

// The frame's boxes, and how far the document and the main area scroll sideways.
function frameOf(page) {
  return page.evaluate(() => {
    const box = (selector) => {
      const element = document.querySelector(selector);
      if (!element) return null;
      const { left, right, top, bottom } = element.getBoundingClientRect();
      return { left, right, top, bottom };
    };
    const scroller = document.scrollingElement;
    const main = document.querySelector(".main-scroll");
    return {
      width: window.innerWidth,
      height: window.innerHeight,
      documentOverflow: scroller.scrollWidth - scroller.clientWidth,
      mainOverflow: main ? main.scrollWidth - main.clientWidth : 0,
      sidebar: box(".sidebar"),
      appMain: box(".app-main"),
      topbar: box(".topbar"),
      mainScroll: box(".main-scroll"),
      drawer: box(".terminal-drawer"),
      statusbar: box(".statusbar"),
      modal: box(".modal"),
    };
  });
}

// Boxes may touch; a pixel of rounding is allowed.
const before_ = (a, b, edge, next) => a[edge] <= b[next] + 0.5;

async function assertLayout(page, label) {
  const frame = await frameOf(page);
  assert.ok(frame.documentOverflow <= 0, `${label}: the page scrolls sideways by ${frame.documentOverflow}px`);
  assert.ok(frame.mainOverflow <= 0, `${label}: the main area scrolls sideways by ${frame.mainOverflow}px`);
  const { sidebar, appMain, topbar, mainScroll, drawer, statusbar } = frame;
  assert.ok(before_(sidebar, appMain, "right", "left"), `${label}: the sidebar overlaps the main column`);
  assert.ok(before_(topbar, mainScroll, "bottom", "top"), `${label}: the top bar overlaps the main area`);
  if (drawer) {
    assert.ok(before_(mainScroll, drawer, "bottom", "top"), `${label}: the main area overlaps the drawer`);
    assert.ok(before_(drawer, statusbar, "bottom", "top"), `${label}: the drawer overlaps the status bar`);
  } else {
    assert.ok(before_(mainScroll, statusbar, "bottom", "top"), `${label}: the main area overlaps the status bar`);
  }
  assert.ok(statusbar.bottom <= frame.height + 0.5, `${label}: the status bar is below the window`);
  assert.ok(appMain.right <= frame.width + 0.5, `${label}: the main column is wider than the window`);
  if (frame.modal) {
    const { modal } = frame;
    assert.ok(
      modal.left >= 0 && modal.top >= 0 && modal.right <= frame.width && modal.bottom <= frame.height,
      `${label}: the dialog does not fit the window`,
    );
  }
}

async function shot(session, name, width) {
  await assertLayout(session.page, `${name} at ${width}px`);
  await session.screenshot(`${name}-${width}`);
}

async function dialog(session, name, width, open) {
  const { page } = session;
  await open();
  await page.locator("[role=dialog]").waitFor();
  // The opening animation ends before the measure and the picture (a
  // spinner's endless one is no opening).
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
      .every((animation) => animation.playState === "finished"),
  );
  await shot(session, name, width);
  await page.keyboard.press("Escape");
  await page.locator("[role=dialog]").waitFor({ state: "detached" });
}

describe("the layout in chromium", () => {
  const open = browserSuite();

  it("follows the rules by window width, disabled buttons and reduced motion", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await page.locator(".project-card").first().waitFor();
    if ((await page.locator(".terminal-drawer").count()) > 0) {
      await page.getByRole("button", { name: "Close terminal" }).click();
    }
    const look = () =>
      page.evaluate(() => {
        const sidebar = document.querySelector(".sidebar");
        const active = document.querySelector(".nav-item.active");
        const grid = document.querySelector(".project-grid");
        const star = document.querySelector(".project-card .favorite");
        return {
          sidebar: sidebar.getBoundingClientRect().width,
          activeBar: getComputedStyle(active, "::before").width,
          // Hidden from sight in the narrow layout, yet kept as the button's name.
          label: active.querySelector("span").getBoundingClientRect().width > 1 ? "shown" : "hidden",
          columns: getComputedStyle(grid).gridTemplateColumns.split(" ").length,
          star: getComputedStyle(star).display !== "none",
        };
      });
    const cases = [
      [700, { sidebar: 65, activeBar: "2px", label: "hidden", columns: 2, star: true }],
      [1000, { sidebar: 190, activeBar: "2px", label: "shown", columns: 2, star: true }],
      [1200, { sidebar: 190, activeBar: "2px", label: "shown", columns: 2, star: true }],
      [1400, { sidebar: 216, activeBar: "2px", label: "shown", columns: 3, star: true }],
      [1800, { sidebar: 235, activeBar: "2px", label: "shown", columns: 3, star: true }],
    ];
    for (const [width, expected] of cases) {
      await page.setViewportSize({ width, height: 900 });
      assert.deepEqual(await look(), expected, `at ${width}px`);
    }

    // The card of a project without a deploy action has its Deploy button disabled.
    const disabled = page.locator(".project-card .subtle-btn:disabled").first();
    assert.deepEqual(
      await disabled.evaluate((button) => [getComputedStyle(button).opacity, getComputedStyle(button).cursor]),
      ["0.35", "not-allowed"],
    );

    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.locator(".sidebar-search").click();
    const modal = page.locator(".modal");
    await modal.waitFor();
    assert.equal(await modal.evaluate((box) => getComputedStyle(box).animationName), "none");
    await page.keyboard.press("Escape");
    await session.close();
  });

  for (const size of SIZES) {
    it(`fits every view, the project page, the dialogs and the drawer at ${size.width} × ${size.height}`, async () => {
      const session = await open({ mode: "demo" });
      const { page } = session;
      await page.setViewportSize(size);
      // Screenshots stay still: no caret blink, no spinners, no slide-ins.
      await page.emulateMedia({ reducedMotion: "reduce" });
      await page.locator(".project-card").first().waitFor();
      // The demo opens the drawer on its running dev server; the views are
      // pictured without it, the drawer on its own further on.
      if ((await page.locator(".terminal-drawer").count()) > 0) {
        await page.getByRole("button", { name: "Close terminal" }).click();
      }
      const { width } = size;

      for (const [view, name] of VIEWS) {
        await navigate(page, view);
        await shot(session, name, width);
      }

      await navigate(page, "The Wendle");
      // The drawer on the failed project's run.
      await page.locator(".project-card.failed .text-link", { hasText: "View logs" }).click();
      const drawer = page.locator(".terminal-drawer");
      await drawer.waitFor();
      await shot(session, "drawer", width);
      const box = await drawer.boundingBox();
      assert.ok(box.height <= 530.5, `the drawer is ${box.height}px high`);

      await page.locator(".execution-details summary").click();
      await shot(session, "drawer-details", width);

      await page.getByRole("button", { name: "Maximize terminal" }).click();
      assert.equal((await drawer.boundingBox()).height, size.height - 110);
      await shot(session, "drawer-maximized", width);
      await page.getByRole("button", { name: "Maximize terminal" }).click();

      await page.getByRole("button", { name: "Collapse terminal" }).click();
      assert.equal((await drawer.boundingBox()).height, 36);
      await shot(session, "drawer-collapsed", width);
      await page.getByRole("button", { name: "Close terminal" }).click();

      await page.locator(".project-card .project-name").first().click();
      await page.locator(".detail-header").waitFor();
      for (const tab of TABS) {
        await page.locator(".page-tabs [role=tab]", { hasText: tab }).click();
        await shot(session, `project-${tab.toLowerCase()}`, width);
      }
      await dialog(session, "removal-dialog", width, () =>
        page.locator(".danger-zone .danger-button").click(),
      );
      await page.locator(".page-tabs [role=tab]", { hasText: "Actions" }).click();
      await dialog(session, "action-editor", width, () =>
        page.getByRole("button", { name: /^Edit / }).first().click(),
      );
      await page.locator(".back-link").click();
      await page.locator(".page-heading").waitFor();

      await dialog(session, "review-dialog", width, () =>
        page.locator(".project-card .subtle-btn.start:not(:disabled)").first().click(),
      );
      await dialog(session, "add-dialog", width, () => page.getByRole("button", { name: "Add project" }).click());
      await dialog(session, "scan-dialog", width, () => page.getByRole("button", { name: "Scan projects" }).click());
      await dialog(session, "palette", width, () => page.locator(".sidebar-search").click());
      await dialog(session, "help-dialog", width, () =>
        page.locator(".sidebar-bottom button", { hasText: "Help & shortcuts" }).click(),
      );
      await dialog(session, "port-owner-dialog", width, () =>
        page.getByRole("button", { name: /^Inspect port / }).first().click(),
      );

      await session.close();
    });
  }
});
