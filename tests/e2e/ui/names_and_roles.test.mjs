// Names that could disguise or break the page, and the roles the page's
// controls speak, in chromium at the window's size and at its minimum:
// direction controls are shown as markers wherever a name, command, path,
// notification or accessible name is shown, and a protected action is
// confirmed by typing its project's name as shown; long names are cut with
// a tooltip, the projects view uses the whole width, pinned actions show
// their names or move to the card's menu; menus, the palette and the
// project tabs answer the arrow keys and say what they are; focus is seen
// on the search bars, never lands on a menu's invisible layer and is not
// dropped when the drawer shown at start closes; a refresh keeps the page.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite, loaded, until } from "./harness.mjs";
import { DISGUISED_NAME, engineReplies, LONG_NAME, SIZES } from "./hostile_names.mjs";

const SHOWN_NAME = "invoiceU+202Etxt.exe";
const dialog = (page) => page.locator("[role=dialog]").last();
const card = (page, name) => page.locator(".project-card", { hasText: name });

async function nav(page, view) {
  await page.locator("aside.sidebar .nav-item", { hasText: view }).click();
  await page.locator(".page-heading h1", { hasText: view }).waitFor();
}

async function projectPage(page, name) {
  await nav(page, "The Wendle");
  await card(page, name).locator(".project-name").click();
  await page.locator(".detail-header h1").waitFor();
}

/** What has the focus, enough to tell it. */
function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    return {
      tag: element?.tagName.toLowerCase(),
      role: element?.getAttribute("role") ?? null,
      label: element?.getAttribute("aria-label") ?? null,
      text: element?.textContent.trim().slice(0, 60),
    };
  });
}

// Every direction control that reaches the reader: in the shown text, or in
// an attribute that is read out or shown as a tooltip or placeholder.
function hiddenControls(page) {
  return page.evaluate(() => {
    const controls = /[\u202A-\u202E\u2066-\u2069\u200E\u200F\u061C]/;
    const found = [];
    if (controls.test(document.body.innerText)) found.push("the page's text");
    for (const element of document.querySelectorAll("[aria-label], [title], [placeholder], option")) {
      for (const name of ["aria-label", "title", "placeholder"]) {
        const value = element.getAttribute(name);
        if (value && controls.test(value)) found.push(`${name} of ${element.tagName}: ${JSON.stringify(value)}`);
      }
      if (element.tagName === "OPTION" && controls.test(element.textContent)) found.push(`option ${element.value}`);
    }
    return found;
  });
}

describe("names and roles in chromium", () => {
  const open = browserSuite();

  async function fresh(size, replies = engineReplies()) {
    const session = await open({ mode: "desktop", replies });
    await session.page.setViewportSize(size);
    await loaded(session.page);
    await session.page.locator(".project-card").first().waitFor();
    session.context.setDefaultTimeout(20_000);
    return session;
  }

  for (const size of SIZES) {
    it(`shows each direction control as a marker everywhere at ${size.width} × ${size.height}`, async () => {
      const session = await fresh(size);
      const { page } = session;
      const states = [];
      const look = async (state) => states.push(...(await hiddenControls(page)).map((where) => `${state}: ${where}`));

      const disguised = card(page, SHOWN_NAME);
      assert.equal(await disguised.locator("h3").textContent(), SHOWN_NAME);
      assert.equal(await disguised.locator("h3 .bidi-control").textContent(), "U+202E");
      assert.equal(
        await disguised.getByRole("button", { name: /^More actions for/ }).getAttribute("aria-label"),
        "More actions for invoice[U+202E]txt.exe",
      );
      await look("The Wendle");

      // A notification that names the project reads in the page's own order.
      await disguised.getByRole("button", { name: /^Stop / }).click();
      assert.equal(await page.locator(".toast span").first().textContent(), `${SHOWN_NAME}: stop requested`);
      await look("the stop notification");

      // The review shows what will run, each control where it stands.
      await disguised.locator(".card-actions .subtle-btn", { hasText: "Restart" }).click();
      await dialog(page).locator(".run-review code", { hasText: "$ " }).waitFor();
      assert.equal(await dialog(page).locator("h2").textContent(), "Restart serveU+202Egnp");
      assert.equal(await dialog(page).locator(".run-review code").textContent(), "$ echo U+202EhelloU+202C && ls");
      await look("the review");
      await page.keyboard.press("Escape");

      await page.getByRole("button", { name: "Open command center", exact: true }).click();
      await page.getByRole("combobox", { name: "Search commands" }).fill("invoice");
      assert.equal(
        await page.locator(".palette-results [role=option] strong").first().textContent(),
        `${SHOWN_NAME} · serveU+202Egnp`,
      );
      await look("the palette");
      await page.keyboard.press("Escape");

      await page.locator(".statusbar button", { hasText: "Terminal" }).click();
      await page.locator(".terminal-drawer").waitFor();
      assert.equal(await page.locator(".terminal-meta code").textContent(), "echo U+202EhelloU+202C && ls");
      await look("the drawer");

      for (const view of ["Projects", "Runs", "Activity"]) {
        await nav(page, view);
        await look(view);
      }
      await nav(page, "Projects");
      await page.getByRole("button", { name: "Table view" }).click();
      await look("the projects table");
      await page.getByRole("button", { name: "Grid view" }).click();

      await projectPage(page, SHOWN_NAME);
      for (const name of ["Overview", "Actions", "Processes", "Git", "History"]) {
        await page.getByRole("tab", { name: new RegExp(`^${name}`) }).click();
        await look(`the project's ${name} tab`);
      }
      await page.getByRole("tab", { name: "Settings", exact: true }).click();
      await page.locator(".danger-zone button").click();
      assert.equal(await dialog(page).locator("h2").textContent(), `Remove ${SHOWN_NAME}?`);
      await look("the removal dialog");

      assert.deepEqual(states, [], "direction controls left to act unseen");
      await session.close();
    });
  }

  it("confirms a protected action typed as the page shows its project's name", async () => {
    const session = await fresh(SIZES[0]);
    const { page } = session;
    await projectPage(page, SHOWN_NAME);
    await page.getByRole("tab", { name: "Deployments", exact: true }).click();
    await page.locator(".deployment-targets button", { hasText: "Deploy" }).click();
    const field = dialog(page).getByRole("textbox", { name: "Action confirmation" });
    await field.waitFor();
    assert.equal(await dialog(page).locator(".production-confirm strong").textContent(), SHOWN_NAME);
    assert.equal(await field.getAttribute("placeholder"), "invoice[U+202E]txt.exe");
    const confirm = dialog(page).locator(".modal-footer .button.primary");
    await dialog(page).locator(".preflight-check").waitFor();
    for (const [typed, enabled] of [
      ["invoicetxt.exe", false],
      [SHOWN_NAME, true],
      ["invoice[U+202E]txt.exe", true],
      [DISGUISED_NAME, true],
    ]) {
      await field.fill(typed);
      assert.equal(await confirm.isEnabled(), enabled, `typed ${JSON.stringify(typed)}`);
    }
    await field.fill(SHOWN_NAME);
    await confirm.click();
    await until(() => session.bridge.invocations("run_command").length === 1, "the launch");
    // The engine is told the name itself, which its own check compares.
    assert.equal(session.bridge.invocations("run_command")[0].confirmation, DISGUISED_NAME);
    await session.close();
  });

  for (const size of SIZES) {
    it(`cuts long names with a tooltip and leaves no column empty at ${size.width} × ${size.height}`, async () => {
      const session = await fresh(size);
      const { page } = session;

      const activity = await page.locator(".activity-panel").evaluate((panel, long) => {
        const right = panel.getBoundingClientRect().right;
        const item = [...panel.querySelectorAll(".activity-item")].find((entry) => entry.textContent.includes(long));
        const name = item.querySelector("strong");
        return {
          // What is drawn: the entries and their lines (a cut line's text runs on, clipped, inside it).
          spills: [...panel.querySelectorAll(".activity-item, .activity-item > span > *")].some(
            (element) => element.getBoundingClientRect().right > right + 0.5,
          ),
          title: name.title,
          cut: name.scrollWidth > name.clientWidth,
          ellipsis: getComputedStyle(name).textOverflow,
        };
      }, LONG_NAME);
      assert.deepEqual(activity, { spills: false, title: LONG_NAME, cut: true, ellipsis: "ellipsis" });

      // Pinned actions show their names whole; those the bar cannot hold are in the card's menu.
      for (const name of ["Quillmere", LONG_NAME]) {
        const shown = await card(page, name).locator(".card-pinned-action").evaluateAll((buttons) =>
          buttons.map((button) => ({ text: button.textContent, whole: button.scrollWidth <= button.clientWidth + 0.5 })),
        );
        for (const button of shown) assert.ok(button.text !== "" && button.whole, `${name}: pinned ${JSON.stringify(button)}`);
        await card(page, name).getByRole("button", { name: /^More actions for/ }).click();
        const listed = await card(page, name).locator(".dropdown-action").allTextContents();
        await page.keyboard.press("Escape");
        for (const pinned of ["Dev server", "Build"]) {
          const times = shown.filter((button) => button.text === pinned).length + listed.filter((text) => text === pinned).length;
          assert.equal(times, 1, `${name}: ${pinned} in the bar or the menu, once`);
        }
      }

      await nav(page, "Projects");
      const widths = await page.locator(".operations-layout").evaluate((layout) => ({
        layout: layout.clientWidth,
        list: layout.querySelector(".projects-section").getBoundingClientRect().width,
      }));
      assert.ok(widths.list >= widths.layout - 1, `the list takes ${widths.list} of ${widths.layout} px`);

      await page.getByRole("button", { name: "Table view" }).click();
      const table = await page.locator(".table-wrap").evaluate((wrap, long) => {
        const row = [...wrap.querySelectorAll("tbody tr")].find((entry) => entry.textContent.includes(long));
        const name = row.querySelector(".table-project strong");
        return {
          scrolls: wrap.scrollWidth > wrap.clientWidth + 0.5,
          lastCellInside: row.lastElementChild.getBoundingClientRect().right <= wrap.getBoundingClientRect().right + 0.5,
          title: name.title,
          cut: name.scrollWidth > name.clientWidth,
        };
      }, LONG_NAME);
      assert.deepEqual(table, { scrolls: false, lastCellInside: true, title: LONG_NAME, cut: true });
      await session.screenshot(`names-table-${size.width}`);
      await session.close();
    });
  }

  it("moves through every menu with the arrow keys, and the action menu keeps the card menu's rules", async () => {
    const session = await fresh(SIZES[0]);
    const { page } = session;
    const menus = [
      ["More actions for Quillmere", () => nav(page, "The Wendle")],
      ["Group actions", () => nav(page, "The Wendle")],
      ["More options for Build", () => projectPage(page, "Quillmere")],
    ];
    for (const [label, reach] of menus) {
      await reach();
      const opener = page.getByRole("button", { name: label, exact: true });
      await opener.focus();
      await page.keyboard.press("Enter");
      const menu = page.getByRole("menu");
      await menu.waitFor();
      assert.equal(await opener.getAttribute("aria-expanded"), "true", label);
      const entries = await menu.getByRole("menuitem").allTextContents();
      const at = async () => (await focused(page)).text;
      // The first Tab lands on the first entry, not on the layer that closes the menu.
      await page.keyboard.press("Tab");
      assert.equal(await at(), entries[0].trim(), `${label}: Tab into the menu`);
      for (const [key, index] of [
        ["ArrowDown", 1],
        ["ArrowUp", 0],
        ["ArrowUp", entries.length - 1],
        ["ArrowDown", 0],
        ["End", entries.length - 1],
        ["Home", 0],
      ]) {
        await page.keyboard.press(key);
        assert.equal(await at(), entries[index].trim(), `${label}: ${key}`);
      }
      await page.keyboard.press("Escape");
      await menu.waitFor({ state: "detached" });
      assert.equal((await focused(page)).label, label, `${label}: Escape gives the focus back`);
      assert.equal(await opener.getAttribute("aria-expanded"), "false");

      // Tab past the last entry closes the menu.
      await page.keyboard.press("Enter");
      await menu.waitFor();
      for (let step = 0; step <= entries.length; step++) await page.keyboard.press("Tab");
      await menu.waitFor({ state: "detached" });
    }

    // A choice in the action menu gives the focus back to its button.
    const opener = page.getByRole("button", { name: "More options for Build", exact: true });
    await opener.click();
    await page.getByRole("menuitem", { name: "Unpin" }).click();
    await page.getByRole("menu").waitFor({ state: "detached" });
    assert.equal((await focused(page)).label, "More options for Build");
    assert.equal(session.bridge.invocations("save_project").length, 1);
    await session.close();
  });

  it("tells the palette's selected entry and moves the project tabs with the arrows", async () => {
    const session = await fresh(SIZES[0]);
    const { page } = session;
    await page.getByRole("button", { name: "Open command center", exact: true }).click();
    const field = page.getByRole("combobox", { name: "Search commands" });
    await field.waitFor();
    const active = () =>
      field.evaluate((input) => {
        const option = document.getElementById(input.getAttribute("aria-activedescendant"));
        return {
          role: option?.getAttribute("role"),
          selected: option?.getAttribute("aria-selected"),
          text: option?.querySelector("strong").textContent,
          inList: option?.closest("[role=listbox]")?.id === input.getAttribute("aria-controls"),
        };
      });
    assert.deepEqual(await active(), { role: "option", selected: "true", text: "Go to The Wendle", inList: true });
    await page.keyboard.press("ArrowDown");
    assert.deepEqual(await active(), { role: "option", selected: "true", text: "Go to Projects", inList: true });
    await page.keyboard.press("Escape");

    await projectPage(page, "Quillmere");
    const tabs = page.getByRole("tablist").getByRole("tab");
    assert.deepEqual(
      await tabs.evaluateAll((all) => all.filter((tab) => tab.tabIndex === 0).map((tab) => tab.textContent)),
      ["Actions"],
      "one stop for the strip",
    );
    await page.getByRole("tab", { name: "Actions" }).focus();
    for (const [key, name] of [
      ["ArrowRight", "Processes"],
      ["ArrowLeft", "Actions"],
      ["End", "Settings"],
      ["ArrowRight", "Overview"],
      ["Home", "Overview"],
      ["ArrowLeft", "Settings"],
    ]) {
      await page.keyboard.press(key);
      const state = await page.evaluate(() => {
        const tab = document.activeElement;
        const panel = document.querySelector("[role=tabpanel]");
        return {
          focused: tab.getAttribute("role") === "tab" ? tab.textContent : null,
          selected: tab.getAttribute("aria-selected"),
          labelledBy: panel?.getAttribute("aria-labelledby") === tab.id,
        };
      });
      assert.deepEqual(state, { focused: name, selected: "true", labelledBy: true }, key);
    }
    await session.close();
  });

  it("shows the focus on every search bar", async () => {
    const session = await fresh(SIZES[0]);
    const { page } = session;
    const look = (bar) =>
      bar.evaluate((element) => {
        const style = getComputedStyle(element);
        return `${style.borderColor} ${style.borderBottomColor} ${style.boxShadow} ${style.outlineStyle}`;
      });
    const bars = [
      ["Search projects", () => nav(page, "Projects"), ".history-toolbar"],
      ["Search history", () => nav(page, "Runs"), ".history-toolbar"],
      [
        "Search project action history",
        async () => {
          await projectPage(page, "Quillmere");
          await page.getByRole("tab", { name: "History", exact: true }).click();
        },
        ".history-toolbar",
      ],
      [
        "Search commands",
        () => page.getByRole("button", { name: "Open command center", exact: true }).click(),
        ".palette-search",
      ],
    ];
    for (const [label, reach, barClass] of bars) {
      await reach();
      const field = page.getByLabel(label, { exact: true });
      const bar = page.locator(barClass).filter({ has: field });
      await page.locator(".topbar").click({ position: { x: 5, y: 5 } }).catch(() => {});
      await field.evaluate((input) => input.blur());
      const idle = await look(bar);
      await field.focus();
      assert.notEqual(await look(bar), idle, `${label}: no focus shown on its bar`);
    }
    await session.close();
  });

  it("leaves the focus in the page when the drawer shown at start closes", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    await page.locator(".terminal-drawer").waitFor();
    await page.getByRole("button", { name: "Close terminal" }).click();
    await page.locator(".terminal-drawer").waitFor({ state: "detached" });
    const at = await focused(page);
    assert.notEqual(at.tag, "body", "the focus fell to the page's body");
    assert.equal(at.text, "Terminal");
    await session.close();
  });

  it("keeps the page's projects through a refresh of the desktop engine", async () => {
    const session = await fresh(SIZES[0]);
    const { page } = session;
    const before = await page.locator(".project-card").count();
    await page.getByRole("button", { name: "Refresh workspace" }).click();
    await until(() => session.bridge.invocations("refresh_projects").length === 1, "the refresh");
    await page.getByRole("button", { name: "Refresh workspace" }).and(page.locator(":enabled")).waitFor();
    assert.equal(await page.locator(".project-card").count(), before);
    await session.close();
  });
});
