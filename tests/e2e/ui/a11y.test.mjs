// Outside judges over the whole interface in chromium, at the window's size,
// at its minimum and at 200 % zoom, on a workspace of awkward names: axe-core finds no
// violation (colour contrast aside: the palette is the design's) in any
// view, project tab, dialog, menu or the drawer, and in every dialog Tab
// from the first control reaches each control once and comes back to it,
// and Shift+Tab goes round the same way back.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { join } from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { browserSuite, loaded } from "./harness.mjs";
import { engineReplies, SIZES } from "./hostile_names.mjs";

const top = fileURLToPath(new URL("../../../", import.meta.url));
const axePath = createRequire(join(top, "ui", "package.json")).resolve("axe-core/axe.min.js");
const axeSource = await readFile(axePath, "utf8");

const dialog = (page) => page.locator("[role=dialog]").last();

async function nav(page, view) {
  await page.locator("aside.sidebar .nav-item", { hasText: view }).click();
  await page.locator(".page-heading h1", { hasText: view }).waitFor();
}

async function projectPage(page) {
  await nav(page, "The Wendle");
  await page.locator(".project-card", { hasText: "Quillmere" }).locator(".project-name").click();
  await page.locator(".detail-header h1").waitFor();
}

async function tab(page, name) {
  await projectPage(page);
  await page.getByRole("tab", { name, exact: true }).click();
}

async function opened(page, open, from = "The Wendle") {
  if (from) await nav(page, from);
  await open();
  await dialog(page).waitFor();
}

// Each state: how to reach it from a fresh page; dialogs also name themselves
// for the keyboard walk.
const VIEWS = ["The Wendle", "Dashboard", "Projects", "Runs", "Deployments", "Activity", "Settings"].map((view) => [
  `the ${view} view`,
  (page) => nav(page, view),
]);

const TABS = ["Overview", "Actions", "Processes", "Git", "Deployments", "History", "Settings"].map((name) => [
  `the project's ${name} tab`,
  (page) => tab(page, name),
]);

const DIALOGS = [
  [
    "the action editor",
    (page) => opened(page, () => page.locator(".project-card", { hasText: "Quillmere" }).locator(".card-add-action").click()),
  ],
  [
    "the action editor with its policy open",
    async (page) => {
      await opened(page, () => page.locator(".project-card", { hasText: "Quillmere" }).locator(".card-add-action").click());
      await dialog(page).locator("summary").click();
    },
  ],
  [
    "the review of one protected action with long texts",
    async (page) => {
      await tab(page, "Deployments");
      await opened(page, () => page.locator(".deployment-targets button", { hasText: "Deploy" }).first().click(), null);
      await dialog(page).locator(".run-review code", { hasText: "$ " }).waitFor();
    },
  ],
  [
    "the review of Start all",
    async (page) => {
      await opened(page, () => page.getByRole("button", { name: "Start all" }).click());
      await dialog(page).locator(".preflight-check").first().waitFor();
    },
  ],
  ["the command palette", (page) => opened(page, () => page.getByRole("button", { name: "Open command center", exact: true }).click())],
  [
    "the removal dialog",
    async (page) => {
      await tab(page, "Settings");
      await opened(page, () => page.locator(".danger-zone button").click(), null);
    },
  ],
  ["the help dialog", (page) => opened(page, () => page.getByRole("button", { name: /Help & shortcuts/ }).click())],
  [
    "the port-ownership dialog",
    async (page) => {
      await opened(page, () => page.getByRole("button", { name: "Inspect port 5173" }).click());
    },
  ],
  ["the add dialog", (page) => opened(page, () => page.getByRole("button", { name: "Add project" }).click())],
  ["the scan dialog", (page) => opened(page, () => page.getByRole("button", { name: "Scan projects" }).click())],
];

const MENUS = [
  [
    "a card's menu",
    async (page) => {
      await nav(page, "The Wendle");
      await page.getByRole("button", { name: "More actions for Quillmere" }).click();
      await page.getByRole("menu").waitFor();
    },
  ],
  [
    "the group menu",
    async (page) => {
      await nav(page, "The Wendle");
      await page.getByRole("button", { name: "Group actions" }).click();
      await page.getByRole("menu").waitFor();
    },
  ],
  [
    "an action's menu on the project page",
    async (page) => {
      await tab(page, "Actions");
      await page.getByRole("button", { name: "More options for Build" }).click();
      await page.getByRole("menu").waitFor();
    },
  ],
  [
    "the output drawer",
    async (page) => {
      await page.locator(".statusbar button", { hasText: "Terminal" }).click();
      await page.locator(".terminal-drawer").waitFor();
    },
  ],
  [
    "the projects table",
    async (page) => {
      await nav(page, "Projects");
      await page.getByRole("button", { name: "Table view" }).click();
      await page.locator(".project-table").waitFor();
    },
  ],
];

async function axeViolations(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { rules: { "color-contrast": { enabled: false } } });
    return result.violations.map((violation) => ({
      id: violation.id,
      help: violation.help,
      nodes: violation.nodes.slice(0, 3).map((node) => node.target.join(" ")),
    }));
  });
}

// Tab from the dialog's first control until the focus comes back to it:
// each element reached once, all of them inside the dialog, and every
// control the dialog shows among them.
async function keyboardWalk(page) {
  const box = dialog(page);
  const controls = await box.evaluate((element) => {
    const shown = [
      ...element.querySelectorAll("a[href], button, input, select, textarea, summary, [tabindex]"),
    ].filter(
      (control) => !control.disabled && control.tabIndex >= 0 && control.checkVisibility({ visibilityProperty: true }),
    );
    shown.forEach((control, index) => (control.dataset.walk = String(index)));
    return shown.map((control) => control.dataset.walk);
  });
  assert.ok(controls.length > 0, "the dialog shows a control");
  await box.locator('[data-walk="0"]').focus();
  const reached = ["0"];
  for (let step = 0; step < controls.length + 5; step++) {
    await page.keyboard.press("Tab");
    const at = await page.evaluate(() => {
      const element = document.activeElement;
      const boxes = document.querySelectorAll("[role=dialog]");
      return {
        walk: element?.dataset?.walk ?? null,
        inside: boxes[boxes.length - 1].contains(element),
        label: element?.getAttribute("aria-label") || element?.textContent?.trim().slice(0, 40) || element?.tagName,
      };
    });
    assert.ok(at.inside, `Tab left the dialog for ${at.label}`);
    if (at.walk === "0") break;
    assert.ok(!reached.includes(at.walk), `Tab came to ${at.label} twice before coming back to the first control`);
    reached.push(at.walk);
  }
  assert.equal((await page.evaluate(() => document.activeElement?.dataset?.walk)) ?? null, "0", "Tab comes back to the first control");
  assert.deepEqual([...reached].sort(), [...controls].sort(), "Tab reaches every control of the dialog");
  // And backwards from the first: the same controls in reverse, the last first.
  const back = [];
  for (let step = 0; step < reached.length; step++) {
    await page.keyboard.press("Shift+Tab");
    const at = await page.evaluate(() => {
      const element = document.activeElement;
      const boxes = document.querySelectorAll("[role=dialog]");
      return boxes[boxes.length - 1].contains(element) ? (element?.dataset?.walk ?? null) : "outside";
    });
    back.push(at);
  }
  assert.deepEqual(back, [...reached.slice(1).reverse(), "0"], "Shift+Tab goes round the same controls backwards");
}

describe("the interface judged from the outside in chromium", () => {
  const open = browserSuite();

  async function fresh(size) {
    const session = await open({ mode: "desktop", replies: engineReplies() });
    await session.page.setViewportSize(size);
    // A state that cannot be reached fails in seconds, not after the harness's 90.
    session.context.setDefaultTimeout(20_000);
    await loaded(session.page);
    await session.page.locator(".project-card").first().waitFor();
    return session;
  }

  // 200 % zoom of the window's first size: half as many CSS pixels.
  const ZOOMED = { width: 720, height: 470 };
  for (const size of [...SIZES, ZOOMED]) {
    it(`has no axe violation but colour contrast at ${size.width} × ${size.height}`, async () => {
      const session = await fresh(size);
      const { page } = session;
      const found = [];
      for (const [name, reach] of [...VIEWS, ...TABS, ...DIALOGS, ...MENUS]) {
        // Each state from a settled page: no dialog, no menu.
        await page.keyboard.press("Escape");
        await page.keyboard.press("Escape");
        await reach(page);
        for (const { id, help, nodes } of await axeViolations(page)) found.push(`${name}: ${id} (${help}) at ${nodes.join(", ")}`);
      }
      assert.deepEqual(found, [], `axe-core found violations:\n${found.join("\n")}`);
      await session.close();
    });

    it(`walks every dialog with Tab and back at ${size.width} × ${size.height}`, async () => {
      for (const [name, reach] of DIALOGS) {
        const session = await fresh(size);
        await reach(session.page);
        await keyboardWalk(session.page).catch((error) => {
          error.message = `${name}: ${error.message}`;
          throw error;
        });
        await session.close();
      }
    });
  }
});
