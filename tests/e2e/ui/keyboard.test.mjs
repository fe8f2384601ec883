// The interface in chromium walked with the keyboard alone, on the demo's
// sample data: dialogs take the focus even with nothing to press, menus close
// on Escape and when Tab leaves them, history rows open their logs from a
// button inside them, the drawer
// and the project page put the focus where it belongs, and the tab strips
// never cut a focus ring off.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite, loaded } from "./harness.mjs";

/** What has the focus: its role, accessible name and text, enough to tell it. */
function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    return {
      tag: element.tagName.toLowerCase(),
      role: element.getAttribute("role"),
      label: element.getAttribute("aria-label"),
      text: element.textContent.trim().slice(0, 60),
    };
  });
}

async function closeDrawer(page) {
  if ((await page.locator(".terminal-drawer").count()) > 0) {
    await page.getByRole("button", { name: "Close terminal" }).click();
  }
}

async function press(page, key, times = 1) {
  for (let i = 0; i < times; i++) await page.keyboard.press(key);
}

describe("the keyboard in chromium", () => {
  const open = browserSuite();

  it("takes the focus into a dialog with nothing to press and keeps it there", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    await closeDrawer(page);
    await page.locator(".sidebar-bottom button", { hasText: "Help & shortcuts" }).focus();
    await press(page, "Enter");
    await page.locator("[role=dialog]").waitFor();
    assert.equal((await focused(page)).role, "dialog");
    for (const key of ["Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
      await press(page, key);
      assert.equal((await focused(page)).label, "Close dialog", `after ${key}`);
    }
    await press(page, "Escape");
    await page.locator("[role=dialog]").waitFor({ state: "detached" });
    assert.equal((await focused(page)).text, "Help & shortcuts");
    await session.close();
  });

  for (const [name, button] of [
    ["card", "More actions for Quillmere"],
    ["group", "Group actions"],
  ]) {
    it(`closes the ${name} menu on Escape and when Tab leaves it, the focus back on its button`, async () => {
      const session = await open({ mode: "demo" });
      const { page } = session;
      await loaded(page);
      await closeDrawer(page);
      const opener = page.getByRole("button", { name: button, exact: true });
      const dropdown = page.locator(".menu-wrap .dropdown");
      await opener.focus();
      await press(page, "Enter");
      await dropdown.waitFor();
      await press(page, "Tab");
      const first = await focused(page);
      assert.ok(await dropdown.evaluate((menu) => menu.contains(document.activeElement)), "Tab enters the menu");
      await press(page, "Escape");
      await dropdown.waitFor({ state: "detached" });
      assert.equal((await focused(page)).label, button, "Escape gives the focus back");

      await press(page, "Enter");
      await dropdown.waitFor();
      const entries = await dropdown.locator("button").count();
      await press(page, "Tab", entries + 1);
      await dropdown.waitFor({ state: "detached" });
      assert.notDeepEqual(await focused(page), first);

      // An entry chosen from the keyboard hands the focus to the menu's
      // button first, so a dialog it opens gives it back there.
      await opener.focus();
      await press(page, "Enter");
      await dropdown.waitFor();
      const entry = name === "card" ? "Add action" : "Start all";
      await dropdown.getByRole("menuitem", { name: new RegExp(`^${entry}`) }).focus();
      await press(page, "Enter");
      await page.locator("[role=dialog]").waitFor();
      await press(page, "Escape");
      await page.locator("[role=dialog]").waitFor({ state: "detached" });
      assert.equal((await focused(page)).label, button);
      await session.close();
    });
  }

  it("opens a history row's logs with Enter and Space, and the drawer gives the focus back on close", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    await closeDrawer(page);
    await page.locator("aside.sidebar .nav-item", { hasText: "Runs" }).click();
    const rows = page.locator("tbody tr");
    await rows.first().waitFor();
    // The row keeps the table's semantics; its keyboard stop is the logs button inside it.
    assert.equal(await rows.first().getAttribute("role"), null);
    const name = (await rows.first().locator("strong").textContent()).trim();
    const logsButton = rows.first().getByRole("button", { name: `Logs ${name}` });
    assert.ok(await logsButton.isVisible(), "the row's logs button is named by its run");

    for (const key of ["Enter", "Space"]) {
      await rows.nth(1).locator("button.history-logs").focus();
      const top = await page.locator(".main-scroll").evaluate((main) => main.scrollTop);
      await press(page, key);
      const drawer = page.locator(".terminal-drawer");
      await drawer.waitFor();
      assert.equal(await page.locator(".main-scroll").evaluate((main) => main.scrollTop), top, `${key} scrolls`);
      await drawer.getByRole("button", { name: "Close terminal" }).focus();
      await press(page, "Enter");
      await drawer.waitFor({ state: "detached" });
      const back = await focused(page);
      assert.deepEqual([back.tag, back.label], ["button", await rows.nth(1).locator("button.history-logs").getAttribute("aria-label")], `after ${key} the focus is back on the row's button`);
    }

    // The same from a card's logs button.
    await page.locator("aside.sidebar .nav-item", { hasText: "The Wendle" }).click();
    const logs = page.locator(".project-card .subtle-btn", { hasText: "Logs" }).first();
    await logs.focus();
    await press(page, "Enter");
    await page.locator(".terminal-drawer").waitFor();
    await page.getByRole("button", { name: "Close terminal" }).click();
    assert.equal((await focused(page)).text, "Logs");
    await session.close();
  });

  it("puts the focus on the project page's heading, and no tab strip cuts a focus ring off", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    await closeDrawer(page);
    await page.locator(".project-card .project-name").first().focus();
    await press(page, "Enter");
    await page.locator(".detail-header").waitFor();
    const heading = await focused(page);
    assert.deepEqual([heading.tag, heading.text], ["h1", await page.locator(".detail-header h1").textContent()]);

    // The ring (outline and its offset) of every tab, kept by the keyboard,
    // must lie inside the visible box of its strip.
    const ringsOutside = (strip) =>
      page.locator(`${strip} button`).evaluateAll(async (tabs, stripSelector) => {
        const outside = [];
        for (const tab of tabs) {
          tab.focus();
          const style = getComputedStyle(tab);
          if (!tab.matches(":focus-visible") || style.outlineStyle === "none") {
            outside.push(`${tab.textContent}: no ring`);
            continue;
          }
          const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
          const ring = tab.getBoundingClientRect();
          const strip = tab.closest(stripSelector);
          const box = strip.getBoundingClientRect();
          const clip = {
            left: box.left + strip.clientLeft,
            top: box.top + strip.clientTop,
            right: box.left + strip.clientLeft + strip.clientWidth,
            bottom: box.top + strip.clientTop + strip.clientHeight,
          };
          if (
            ring.left - reach < clip.left - 0.5 ||
            ring.top - reach < clip.top - 0.5 ||
            ring.right + reach > clip.right + 0.5 ||
            ring.bottom + reach > clip.bottom + 0.5
          ) {
            outside.push(tab.textContent);
          }
        }
        return outside;
      }, strip);

    // Keyboard focus, so the rings are the ones the keyboard sees.
    await press(page, "Tab");
    assert.deepEqual(await ringsOutside(".page-tabs"), []);
    await page.locator(".statusbar button", { hasText: "Terminal" }).click();
    await page.locator(".terminal-drawer").waitFor();
    await press(page, "Tab");
    assert.deepEqual(await ringsOutside(".terminal-tabs"), []);
    await session.close();
  });
});
