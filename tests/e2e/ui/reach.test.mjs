// What a keyboard, zoomed-in or narrow-window user must be able to see and
// reach: the checkboxes' focus ring, the palette's selected entry in sight,
// the sidebar's names and wendle links at 200 % zoom, a run's status and
// Logs button beside a long name, and a protected action confirmed by
// typing a name as it is shown, zero-width characters included.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite, emptySnapshot, loaded } from "./harness.mjs";
import { preset, project, run } from "./records.mjs";

const inside = (inner, outer) =>
  inner.x >= outer.x - 0.5 &&
  inner.y >= outer.y - 0.5 &&
  inner.x + inner.width <= outer.x + outer.width + 0.5 &&
  inner.y + inner.height <= outer.y + outer.height + 0.5;

describe("reaching every control", () => {
  const open = browserSuite();

  it("rings a checkbox that has the keyboard focus", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    await page.getByRole("button", { name: "Add action to Quillmere" }).click();
    const editor = page.getByRole("dialog", { name: "Create a project action" });
    await editor.getByPlaceholder("e.g. T").focus();
    const ring = (box) => box.evaluate((element) => getComputedStyle(element).outlineStyle);
    const boxes = editor.locator(".checkboxes input[type=checkbox]");
    assert.equal(await boxes.count(), 4);
    for (let index = 0; index < 4; index++) {
      assert.equal(await ring(boxes.nth(index)), "none", `checkbox ${index} unfocused`);
      await page.keyboard.press("Tab");
      assert.equal(await boxes.nth(index).evaluate((element) => element === document.activeElement), true);
      assert.equal(await ring(boxes.nth(index)), "solid", `checkbox ${index} focused`);
    }
    await session.screenshot("editor-checkbox-focus");
    await session.close();
  });

  it("keeps the palette's selected entry in sight as the arrow keys move it", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    await page.getByRole("button", { name: "Open command center", exact: true }).click();
    const list = page.locator(".palette-results");
    const field = page.getByRole("combobox", { name: "Search commands" });
    await field.waitFor();
    for (let step = 1; step <= 17; step++) {
      await page.keyboard.press("ArrowDown");
      const selected = page.locator('.palette-results [role=option][aria-selected="true"]');
      assert.equal(await selected.getAttribute("id"), await page.locator("[role=option]").nth(step).getAttribute("id"));
      assert.ok(inside(await selected.boundingBox(), await list.boundingBox()), `entry ${step} in sight`);
    }
    await session.screenshot("palette-scrolled");
    for (let step = 0; step < 17; step++) await page.keyboard.press("ArrowUp");
    assert.ok(
      inside(await page.locator("[role=option]").first().boundingBox(), await list.boundingBox()),
      "the first entry in sight again",
    );
    await session.close();
  });

  for (const [width, height, what] of [
    [720, 470, "200 % zoom of 1440 × 940"],
    [760, 650, "a 760 px window"],
    [460, 325, "200 % zoom of 920 × 650"],
  ]) {
    it(`names the sidebar's buttons and keeps its wendle links at ${what}`, async () => {
      const session = await open({ mode: "demo" });
      const { page } = session;
      await page.setViewportSize({ width, height });
      await loaded(page);
      const sidebar = page.locator(".sidebar");
      for (const [name, title] of [
        [/^The Wendle$/, "The Wendle"],
        [/^Dashboard$/, "Dashboard"],
        [/^Projects \d+$/, "Projects"],
        [/^Runs( \d+)?$/, "Runs"],
        [/^Deployments$/, "Deployments"],
        [/^Activity$/, "Activity"],
        [/^Settings$/, "Settings"],
        [/^Help & shortcuts$/, "Help & shortcuts"],
      ]) {
        const button = sidebar.getByRole("button", { name });
        assert.equal(await button.count(), 1, `one ${title} button`);
        assert.equal(await button.getAttribute("title"), title);
        await button.scrollIntoViewIfNeeded();
        assert.equal(await button.isVisible(), true, `${title} shown`);
      }
      const manage = sidebar.getByRole("button", { name: "Manage wendles" });
      await manage.scrollIntoViewIfNeeded();
      assert.equal(await manage.isVisible(), true);
      const wendle = sidebar.getByRole("button", { name: /^Kestrow \d+$/ });
      await wendle.scrollIntoViewIfNeeded();
      assert.equal(await wendle.isVisible(), true);
      assert.equal(await wendle.getAttribute("title"), "Kestrow");
      await wendle.click();
      assert.equal(await wendle.getAttribute("class"), "selected");
      const favorites = sidebar.getByRole("button", { name: /^Favorites \d+$/ });
      await favorites.scrollIntoViewIfNeeded();
      assert.equal(await favorites.isVisible(), true);
      await session.screenshot(`sidebar-${width}`);
      await session.close();
    });
  }

  // Below 1080 px the table scrolls sideways by design (a long command
  // alone fills its first column); there the long name must add nothing to
  // its width beside such a command.
  it("keeps a run's status, duration and Logs button in the table beside a long unbroken name", async () => {
    const long = "Anextremelylongprojectnamewithoutanybreakatallthatkeepsgoingandgoingwellpasttheedgeofthetable120ch";
    const startedAt = Date.now() - 120_000;
    const widths = {};
    for (const name of ["Atlas", long]) {
      const session = await open({
        mode: "desktop",
        replies: {
          snapshot: {
            ...emptySnapshot(),
            projects: [project("p1", name)],
            runs: [
              run("r1", {
                projectName: name,
                name: `${name}-build`,
                command: "pnpm --filter @atlas/web run build -- --mode production --sourcemap",
                startedAt,
                endedAt: startedAt + 65_000,
              }),
            ],
          },
        },
      });
      const { page } = session;
      await loaded(page);
      await page.locator(".sidebar .nav-item", { hasText: "Runs" }).click();
      for (const [width, height] of [
        [1440, 940],
        [920, 650],
        [720, 470],
      ]) {
        await page.setViewportSize({ width, height });
        const table = page.locator(".table-wrap");
        const row = page.locator(".history-row").first();
        await row.waitFor();
        (widths[width] ??= []).push(await table.evaluate((element) => element.scrollWidth));
        if (width === 1440) {
          const frame = await table.boundingBox();
          for (const part of [row.locator(".status-badge"), row.locator("td").nth(4), row.locator(".history-logs")]) {
            assert.ok(inside(await part.boundingBox(), frame), `${await part.textContent()} in the table beside ${name}`);
          }
          assert.ok(await table.evaluate((element) => element.scrollWidth <= element.clientWidth), "no sideways scroll");
        }
        if (name === long) {
          assert.equal(await row.locator("td > strong").getAttribute("title"), `${long} · ${long}-build`);
          await session.screenshot(`runs-long-name-${width}`);
        }
      }
      await session.close();
    }
    for (const [width, [short, long]] of Object.entries(widths)) {
      assert.equal(long, short, `the long name widens the table at ${width}`);
    }
  });

  // The name holds a person-at-a-laptop emoji (its two pictographs joined by
  // U+200D); the second project's name a zero-width space.
  const EMOJI = "\u{1F469}\u200D\u{1F4BB}";
  for (const [name, shownName, typedRight, typedWrong] of [
    [`${EMOJI} zerowidthjoin`, `${EMOJI} zerowidthjoin`, `${EMOJI} zerowidthjoin`, "zerowidthjoin"],
    ["zero\u200Bwidth", "zeroU+200Bwidth", "zeroU+200Bwidth", "zerowidth"],
  ]) {
    it(`confirms a protected action of ${JSON.stringify(name)} typed as shown`, async () => {
      const owner = project("p1", name, {
        commands: [
          preset("wipe", {
            name: "Wipe",
            dangerous: true,
            effectiveRisk: "destructive",
            protected: true,
            pinned: true,
            category: "Maintenance",
          }),
        ],
      });
      const lookalike = project("p2", name.replace(/[\u200B\u200D]/gu, ""));
      const session = await open({
        mode: "desktop",
        replies: {
          snapshot: { ...emptySnapshot(), projects: [owner, lookalike] },
          prepare_execution: ({ presetId }) => ({
            ...run("prepared", { projectName: name, presetId, name: "Wipe", status: "awaiting_confirmation" }),
            details: { revision: 1, risk: "destructive", preflight: [] },
          }),
        },
      });
      const { page } = session;
      await loaded(page);
      const names = await page.locator(".project-card .project-name h3").allTextContents();
      assert.equal(names.length, 2);
      assert.notEqual(names[0], names[1], "the two names look different");
      assert.equal(names[0], shownName);
      await page.locator(".project-card").first().getByRole("button", { name: "Wipe", exact: true }).click();
      const dialog = page.getByRole("dialog");
      const field = dialog.getByRole("textbox", { name: "Action confirmation" });
      const confirm = dialog.locator(".modal-footer .button.primary");
      await field.fill(typedWrong);
      assert.equal(await confirm.isDisabled(), true);
      await field.fill(typedRight);
      assert.equal(await confirm.isDisabled(), false);
      await session.screenshot(`review-invisible-${name.includes("\u200B") ? "space" : "emoji"}`);
      await session.close();
    });
  }
});
