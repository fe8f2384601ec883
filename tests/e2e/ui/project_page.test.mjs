// The project page in chromium: every tab on the demo's sample data, with a
// screenshot each, and against the fake desktop bridge: suggestions fetched
// and added, the order changed by a real drag and by the move buttons from
// the keyboard, a file dropped from outside moving nothing, and the history
// filtered by an action and by a search.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { engineSession } from "./engine_page.mjs";
import { browserSuite, emptySnapshot, loaded, until } from "./harness.mjs";
import { preset as action, project, run as record } from "./records.mjs";

// The actions here are builds unless told.
const preset = (id, name, fields = {}) => action(id, { name, category: "Build", icon: "Hammer", ...fields });

const TABS = [
  ["Overview", ".detail-overview"],
  ["Actions", ".action-group"],
  ["Processes", ".process-row"],
  ["Git", ".git-panel"],
  ["Deployments", ".deployment-targets"],
  ["History", ".history-toolbar"],
  ["Settings", ".settings-panel"],
];

// Stored in the reverse of the order shown, as a project looks before the
// native side has renumbered its actions.
const atlas = project("atlas", "Atlas", {
  description: "Maps for everyone.",
  git: { branch: "main", commit: "0123456789abcdef", message: "Tidy", remote: "", changes: 0, ahead: 0, behind: 0 },
  commands: [
    preset("delta", "Delta", { sortOrder: 3 }),
    preset("gamma", "Gamma", { sortOrder: 2 }),
    preset("beta", "Beta", { sortOrder: 1 }),
    preset("alpha", "Alpha", {
      sortOrder: 0,
      dangerous: true,
      policy: { risk: "production_critical" },
      // As the engine rates it; the page only shows it.
      effectiveRisk: "production_critical",
      protected: true,
    }),
  ],
});

function run(id, presetId, name, output) {
  const startedAt = Date.now() - 60_000;
  return record(id, {
    projectId: "atlas",
    projectName: "Atlas",
    presetId,
    name,
    command: `npm run ${presetId}`,
    cwd: atlas.path,
    commit: "0123456",
    startedAt,
    endedAt: startedAt + 2000,
    output,
    details: { revision: 4 },
  });
}

const runs = [run("r2", "beta", "Beta", "all green"), run("r1", "alpha", "Alpha", "warning: slow disk")];
const lint = preset("s-lint", "Lint", { command: "npm run lint", category: "Test" });

async function openProject(page, name) {
  await page.locator(".project-card .project-name", { hasText: name }).first().click();
  await page.locator(".detail-header h1", { hasText: name }).waitFor();
}

const tab = (page, name) => page.locator(".page-tabs button", { hasText: name });
const rowNames = (page) =>
  page.locator(".project-action-row .command-row-info > strong").evaluateAll((rows) =>
    rows.map((row) => row.firstChild?.textContent),
  );
const savedOrder = (bridge) => bridge.invocations("save_project").map((args) => args.project.commands.map((c) => c.id));

describe("the project page in chromium", () => {
  const open = browserSuite();

  it("shows every tab of a sample project in the demo", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    await openProject(page, "Quillmere");
    assert.equal(await page.locator(".page-tabs .active").textContent(), "Actions");
    assert.equal(await tab(page, "Processes").locator(".count").textContent(), "1");
    for (const [name, selector] of TABS) {
      await tab(page, name).click();
      await page.locator(selector).first().waitFor();
      await session.screenshot(`project-${name.toLowerCase()}`);
    }
    await tab(page, "Actions").click();
    const production = page.locator(".project-action-row", { hasText: "Deploy production" });
    assert.match(await production.textContent(), /Risk: production critical/);
    await page.locator(".back-link").click();
    await page.locator(".project-card").first().waitFor();
    await session.close();
  });

  it("adds a fetched suggestion and reorders by drag and by keyboard through the bridge", async () => {
    let stored = structuredClone(atlas);
    const session = await open({
      mode: "desktop",
      replies: {
        snapshot: () => ({ ...emptySnapshot(), projects: [stored], runs }),
        suggest_actions: () => [lint, preset("gamma", "Gamma")],
        save_project: ({ project }) => {
          // Stored renumbered, as the native side does.
          stored = { ...project, commands: project.commands.map((c, i) => ({ ...c, sortOrder: i })) };
          return stored;
        },
      },
    });
    const { page, bridge } = session;
    await loaded(page);
    await openProject(page, "Atlas");
    assert.deepEqual(await rowNames(page), ["Alpha", "Beta", "Gamma", "Delta"]);
    assert.match(
      await page.locator(".project-action-row", { hasText: "Alpha" }).textContent(),
      /Risk: production critical · Last: success · \d+m ago/,
    );

    // The stored order is the reverse of the shown one: the drop goes by what is shown.
    await page
      .locator(".project-action-row", { hasText: "Alpha" })
      .dragTo(page.locator(".project-action-row", { hasText: "Gamma" }));
    await until(async () => savedOrder(bridge).length === 1, "the save after the drag");
    assert.deepEqual(savedOrder(bridge)[0], ["beta", "gamma", "alpha", "delta"]);
    await until(
      async () => (await rowNames(page)).join() === "Beta,Gamma,Alpha,Delta",
      "the new order shown",
    );

    // The fetched Gamma is already an action, so only Lint is offered.
    await page.locator(".suggestion-row strong", { hasText: "Lint" }).waitFor();
    assert.equal(await page.locator(".suggestion-row").count(), 1);
    assert.deepEqual(bridge.invocations("suggest_actions")[0], { projectId: "atlas" });
    await page.locator(".suggestion-row button", { hasText: "Add" }).click();
    await page.locator(".no-suggestions").waitFor();
    assert.deepEqual(savedOrder(bridge)[1], ["beta", "gamma", "alpha", "delta", "s-lint"]);
    assert.deepEqual(bridge.invocations("save_project")[1].project.suggestions, []);
    await until(async () => (await rowNames(page)).join() === "Beta,Gamma,Alpha,Delta,Lint", "the added action");

    // A file let go over a row, with no drag started from the list, moves nothing.
    const files = await page.evaluateHandle(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(["x"], "notes.txt", { type: "text/plain" }));
      return transfer;
    });
    const target = page.locator(".project-action-row", { hasText: "Beta" });
    await target.dispatchEvent("dragenter", { dataTransfer: files });
    await target.dispatchEvent("dragover", { dataTransfer: files });
    await target.dispatchEvent("drop", { dataTransfer: files });
    // A save the drop made would come before the move's below, and be the
    // third one there.
    assert.equal(savedOrder(bridge).length, 2);

    // The move buttons from the keyboard.
    assert.equal(await page.getByRole("button", { name: "Move Beta up" }).isDisabled(), true);
    await page.getByRole("button", { name: "Move Beta down" }).focus();
    await page.keyboard.press("Enter");
    await until(async () => savedOrder(bridge).length === 3, "the save after the move");
    assert.deepEqual(savedOrder(bridge)[2], ["gamma", "beta", "alpha", "delta", "s-lint"]);
    await session.screenshot("project-actions-desktop");
    await session.close();
  });

  it("filters the history by an action, then by a search", async () => {
    const session = await open({
      mode: "desktop",
      replies: {
        snapshot: () => ({ ...emptySnapshot(), projects: [atlas], runs }),
        suggest_actions: () => [],
      },
    });
    const { page } = session;
    await loaded(page);
    await openProject(page, "Atlas");
    await page.getByRole("button", { name: "More options for Alpha" }).click();
    await page.locator(".action-dropdown button", { hasText: "View history" }).click();
    const names = () => page.locator(".data-table tbody td:first-child strong").allTextContents();
    await page.locator(".page-tabs .active", { hasText: "History" }).waitFor();
    assert.deepEqual(await names(), ["Atlas · Alpha"]);
    const search = page.getByRole("textbox", { name: "Search project action history" });
    assert.equal(await search.inputValue(), "");
    await search.fill("green");
    await until(async () => (await names()).join() === "Atlas · Beta", "the search result");
    await search.fill("");
    await until(async () => (await names()).length === 2, "every run again");
    await search.fill("nothing like it");
    await page.locator(".empty", { hasText: "No runs to show" }).waitFor();
    await session.close();
  });
});

// The risk and protection of an action are the engine's: the page shows what
// the engine sent with the project, and asks for the typed name by it.
describe("the project page through the real engine", () => {
  const open = browserSuite();
  let engine;
  before(async () => {
    engine = await engineSession("torvane-ui-risk-");
    const path = await engine.folder("rated");
    const plain = { command: "true", category: "Custom", icon: "Terminal" };
    await engine.bridge.call("save_project", {
      project: project("rated", "Rated", {
        path,
        commands: [
          action("ship", { ...plain, name: "Ship", environment: "PRODUCTION", policy: { risk: "safe" }, sortOrder: 0 }),
          action("drop", { ...plain, name: "Drop", dangerous: true, policy: { risk: "production_critical" }, sortOrder: 1 }),
          action("tidy", { ...plain, name: "Tidy", confirmation: true, confirmationMode: "Always", policy: { risk: "safe" }, sortOrder: 2 }),
          action("look", { ...plain, name: "Look", policy: { risk: "safe" }, sortOrder: 3 }),
        ],
      }),
    });
  });
  after(async () => engine?.close());

  it("shows each action's risk as the engine rated it and asks a protected action's name", async () => {
    const session = await engine.open(open);
    const { page } = session;
    await openProject(page, "Rated");
    await tab(page, "Actions").click();
    const row = (name) => page.locator(".project-action-row", { hasText: name });
    const expected = [
      ["Ship", "Risk: production critical"],
      ["Drop", "Risk: production critical"],
      ["Tidy", "Risk: safe"],
      ["Look", "Risk: safe"],
    ];
    for (const [name, risk] of expected) assert.match(await row(name).textContent(), new RegExp(risk));

    const dialog = page.locator("[role=dialog]");
    for (const [name, asks] of [["Tidy", true], ["Look", false]]) {
      await row(name).getByRole("button", { name: `Run ${name}`, exact: true }).click();
      await dialog.locator(".run-review .preflight-check").first().waitFor();
      assert.equal(await dialog.locator(".production-confirm").count(), asks ? 1 : 0, name);
      await dialog.locator("button", { hasText: "Cancel" }).click();
      await dialog.waitFor({ state: "detached" });
    }
    await session.close();
  });
});
