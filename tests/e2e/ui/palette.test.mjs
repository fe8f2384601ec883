// The command palette in chromium, by keyboard only: Ctrl+K opens it, the
// arrows and Enter reach a view, then an action, whose review opens.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite, loaded } from "./harness.mjs";

const palette = (page) => page.locator("[role=dialog]", { hasText: "Command center" });
const selected = (page) => page.locator(".palette-results .selected strong").textContent();

describe("the command palette in chromium", () => {
  const open = browserSuite();

  it("reaches a view and an action by keyboard", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);

    await page.keyboard.press("Control+K");
    await palette(page).waitFor();
    const field = page.getByRole("combobox", { name: "Search commands" });
    assert.equal(await field.evaluate((element) => element === document.activeElement), true);
    assert.equal(await page.locator(".palette-results button").count(), 18);
    await session.screenshot("palette");

    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal(await selected(page), "Go to Runs");
    await page.keyboard.press("Enter");
    await palette(page).waitFor({ state: "detached" });
    await page.locator(".page-heading h1", { hasText: "Runs" }).waitFor();

    await page.keyboard.press("Control+K");
    await palette(page).waitFor();
    await page.keyboard.type("mossgate · build");
    assert.equal(await selected(page), "Mossgate · Build");
    await page.keyboard.press("ArrowDown"); // the only entry stays selected
    await session.screenshot("palette-filtered");
    await page.keyboard.press("Enter");
    await palette(page).waitFor({ state: "detached" });
    await page.locator("[role=dialog]", { hasText: "Review project action" }).waitFor();
    await page.locator("[role=dialog]", { hasText: "cargo build" }).waitFor();

    await page.keyboard.press("Escape");
    await page.locator("[role=dialog]").waitFor({ state: "detached" });
    await page.keyboard.press("Control+K");
    await page.keyboard.type("no such thing");
    await page.locator(".palette-results", { hasText: "No matching commands. Try a project name." }).waitFor();
    await page.keyboard.press("Escape");
    await palette(page).waitFor({ state: "detached" });
    await session.close();
  });
});
