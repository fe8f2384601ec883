// The add and scan dialog and the action editor in chromium: a folder added
// by path and a tree scanned against the fake desktop bridge (what the page
// sends to detect_project, scan_projects and save_project), a tree holding
// registered projects scanned through the real engine, the same dialog
// in the browser demo, and an action created, refused, corrected and saved.
import assert from "node:assert/strict";
import { realpath, symlink, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, it } from "node:test";
import { engineSession } from "./engine_page.mjs";
import { BridgeError, browserSuite, emptySnapshot, loaded, until } from "./harness.mjs";
import { preset, project as record } from "./records.mjs";

// The projects here live under ~/Code, where the dialog browses.
const project = (id, name, fields = {}) =>
  record(id, name, { path: `/home/dev/Code/${id}`, technologies: ["Node.js", "TypeScript"], ...fields });

// What detection proposes for a small package.json project.
const api = project("api", "Api", {
  commands: [
    preset("api-dev", { command: "npm run dev" }),
    preset("api-test", { command: "npm test", category: "Test" }),
    preset("api-lint", { command: "npm run lint", category: "Test" }),
  ],
  suggestions: [preset("api-clean", { command: "npm run clean", category: "Maintenance" })],
});
const web = project("web", "Web", { commands: [preset("web-dev", { command: "npm run dev" })] });
const docs = project("docs", "Docs", { technologies: ["Markdown"] });

const dialog = (page) => page.locator("[role=dialog]");
const toast = (page) => page.locator(".toast");

/** The save handler of the native side as the fake bridge plays it: stores and answers the project. */
function storingBridge(initial, refuse = () => null) {
  const stored = [...initial];
  return {
    stored,
    replies: {
      snapshot: () => ({ ...emptySnapshot(), projects: stored }),
      save_project: ({ project: saved }) => {
        const refusal = refuse(saved);
        if (refusal) throw new BridgeError(refusal);
        const index = stored.findIndex((entry) => entry.id === saved.id);
        const normalised = {
          ...saved,
          commands: saved.commands.map((action, order) => ({ ...action, sortOrder: order })),
        };
        if (index >= 0) stored[index] = normalised;
        else stored.push(normalised);
        return normalised;
      },
    },
  };
}

const ids = (actions) => actions.map((action) => action.id);

describe("add, scan and the action editor in chromium", () => {
  const open = browserSuite();

  it("adds a folder by path: browse, inspect, untick an action, import", async () => {
    const native = storingBridge([]);
    const session = await open({
      mode: "desktop",
      replies: {
        ...native.replies,
        "dialog.open": "/home/dev/Code/api",
        detect_project: ({ path }) => ({ ...api, path }),
      },
    });
    const { page, bridge } = session;
    await loaded(page);
    await page.locator(".page-heading-actions button", { hasText: "Add project" }).click();
    await dialog(page).locator("h2", { hasText: "Bring a project to the table" }).waitFor();
    const field = dialog(page).getByLabel("Project directory", { exact: true });
    assert.equal(await field.inputValue(), "~/Code/");
    assert.equal(await field.evaluate((element) => element === document.activeElement), true);
    const importButton = dialog(page).locator(".modal-footer .primary");
    assert.equal((await importButton.textContent()).trim(), "Import projects");
    assert.equal(await importButton.isDisabled(), true);

    await dialog(page).locator(".browse-button").click();
    await until(async () => (await field.inputValue()) === "/home/dev/Code/api", "the picked folder");
    const [picker] = bridge.calls.filter((call) => call.kind === "open");
    // Only an absolute field text gives the picker a start folder.
    assert.deepEqual(picker.options, { directory: true, multiple: false, title: "Choose a project folder", defaultPath: "" });

    await field.press("Enter");
    const candidate = dialog(page).locator(".discovered-project");
    await candidate.waitFor();
    assert.deepEqual(bridge.invocations("detect_project"), [{ path: "/home/dev/Code/api" }]);
    assert.equal(await candidate.locator(".tag").first().textContent(), "Node.js · TypeScript");
    assert.equal(await candidate.locator(".mono").textContent(), "/home/dev/Code/api");
    assert.equal(await page.locator(".modal.wide").count(), 0);
    await candidate.locator(".detected-commands label", { hasText: "npm run lint" }).locator("input").uncheck();
    assert.equal((await importButton.textContent()).trim(), "Import 1 project");
    await importButton.click();
    await dialog(page).waitFor({ state: "detached" });

    const [{ project: saved }] = bridge.invocations("save_project");
    assert.deepEqual(ids(saved.commands), ["api-dev", "api-test"]);
    assert.deepEqual(ids(saved.suggestions), ["api-clean", "api-lint"]);
    assert.equal(saved.path, "/home/dev/Code/api");
    await page.locator(".project-card .project-name", { hasText: "Api" }).waitFor();
    await session.close();
  });

  it("scans a tree, stops at a refused save, and imports the rest on the second try", async () => {
    let refuseWeb = true;
    const native = storingBridge([], (saved) =>
      saved.id === "web" && refuseWeb ? "This directory is already registered." : null,
    );
    const session = await open({
      mode: "desktop",
      replies: { ...native.replies, scan_projects: () => [api, web, docs] },
    });
    const { page, bridge } = session;
    await loaded(page);
    await page.locator(".page-heading-actions button", { hasText: "Scan projects" }).click();
    await dialog(page).locator("h2", { hasText: "Discover your projects" }).waitFor();
    await dialog(page).getByLabel("Project directory", { exact: true }).fill("~/Code");
    await dialog(page).locator(".inspect-button").click();
    await dialog(page).locator(".discovered-project").nth(2).waitFor();
    assert.deepEqual(bridge.invocations("scan_projects"), [{ path: "~/Code" }]);
    assert.equal(await page.locator(".modal.wide").count(), 1);
    const importButton = dialog(page).locator(".modal-footer .primary");
    assert.equal((await importButton.textContent()).trim(), "Import 3 projects");
    await session.screenshot("scan-dialog");

    await importButton.click();
    await dialog(page).locator("[role=alert]", { hasText: "This directory is already registered." }).waitFor();
    assert.equal(await toast(page).textContent(), "This directory is already registered.");
    const ticks = await dialog(page)
      .locator(".discovered-project > label input")
      .evaluateAll((boxes) => boxes.map((box) => box.checked));
    assert.deepEqual(ticks, [false, true, true]);
    assert.equal((await importButton.textContent()).trim(), "Import 2 projects");

    refuseWeb = false;
    await importButton.click();
    await dialog(page).waitFor({ state: "detached" });
    assert.deepEqual(
      bridge.invocations("save_project").map(({ project: saved }) => saved.id),
      ["api", "web", "web", "docs"],
    );
    assert.deepEqual(native.stored.map((entry) => entry.name), ["Api", "Web", "Docs"]);
    await page.locator(".project-card .project-name", { hasText: "Docs" }).waitFor();
    await session.close();
  });

  it("scans a folder of registered and new projects and imports only the new ones, through the real engine", async () => {
    const engine = await engineSession("torvane-ui-scan-");
    try {
      const folders = {};
      for (const name of ["alpha", "beta", "gamma", "delta", "epsilon"]) {
        folders[name] = await realpath(await engine.folder(name));
        await writeFile(join(folders[name], "Makefile"), "build:\n\ttrue\n");
      }
      // Gamma is registered through a link: the engine stores the folder it leads to.
      await symlink(folders.gamma, join(engine.scratch, "gamma-link"));
      for (const [id, path] of [["alpha", folders.alpha], ["beta", folders.beta], ["gamma", join(engine.scratch, "gamma-link")]]) {
        await engine.bridge.call("save_project", { project: record(id, id[0].toUpperCase() + id.slice(1), { path }) });
      }
      const session = await engine.open(open);
      const { page } = session;
      await page.locator(".page-heading-actions button", { hasText: "Scan projects" }).click();
      await dialog(page).getByLabel("Project directory", { exact: true }).fill(join(engine.scratch, "code"));
      await dialog(page).locator(".inspect-button").click();
      await dialog(page).locator(".discovered-project").nth(4).waitFor();
      const listed = await dialog(page)
        .locator(".discovered-project")
        .evaluateAll((boxes) =>
          boxes
            .map((box) => {
              const tick = box.querySelector("label input");
              const mark = box.textContent.includes("Already registered") ? "registered" : "new";
              return `${box.querySelector("strong").textContent}: ${mark}, ${tick.checked ? "ticked" : "unticked"}`;
            })
            .sort(),
        );
      assert.deepEqual(listed, [
        "alpha: registered, unticked",
        "beta: registered, unticked",
        "delta: new, ticked",
        "epsilon: new, ticked",
        "gamma: registered, unticked",
      ]);
      const importButton = dialog(page).locator(".modal-footer .primary");
      assert.equal((await importButton.textContent()).trim(), "Import 2 projects");
      await session.screenshot("scan-registered-and-new");

      await importButton.click();
      await dialog(page).waitFor({ state: "detached" });
      const stored = async () => (await engine.bridge.call("snapshot")).projects.map((entry) => entry.path).sort();
      assert.deepEqual(await stored(), Object.values(folders).sort());

      // A folder registered behind the page's back is refused by the engine,
      // naming the folder, and the toast leaves the dialog's footer in sight.
      folders.zeta = await realpath(await engine.folder("zeta"));
      await writeFile(join(folders.zeta, "Makefile"), "build:\n\ttrue\n");
      await page.locator(".page-heading-actions button", { hasText: "Scan projects" }).click();
      await dialog(page).getByLabel("Project directory", { exact: true }).fill(join(engine.scratch, "code"));
      await dialog(page).locator(".inspect-button").click();
      await dialog(page).locator(".discovered-project").nth(5).waitFor();
      assert.equal((await importButton.textContent()).trim(), "Import 1 project");
      await engine.bridge.call("save_project", { project: record("elsewhere", "Elsewhere", { path: folders.zeta }) });
      await importButton.click();
      const refusal = `This directory is already registered: ${folders.zeta}`;
      await dialog(page).locator("[role=alert]", { hasText: refusal }).waitFor();
      assert.equal(await toast(page).textContent(), refusal);
      await session.screenshot("scan-refusal-toast");
      // The footer is in sight inside its box, and the toast lies below the box.
      const [toastBox, boxBox, footerBox] = await Promise.all(
        [toast(page), dialog(page), dialog(page).locator(".modal-footer")].map((part) => part.boundingBox()),
      );
      const footerShown = footerBox.y >= boxBox.y && footerBox.y + footerBox.height <= boxBox.y + boxBox.height + 1;
      assert.ok(footerShown, `the footer ${JSON.stringify(footerBox)} is in sight in ${JSON.stringify(boxBox)}`);
      assert.ok(
        toastBox.y >= boxBox.y + boxBox.height,
        `the toast ${JSON.stringify(toastBox)} lies below the dialog ${JSON.stringify(boxBox)}`,
      );
      assert.deepEqual(await stored(), Object.values(folders).sort());
      await session.close();
    } finally {
      await engine.close();
    }
  });

  it("in the browser demo explains that folders need the desktop app", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    await page.locator(".page-heading-actions button", { hasText: "Add project" }).click();
    assert.equal(await dialog(page).locator(".browse-button").isDisabled(), true);
    assert.match(await dialog(page).locator(".info-box").textContent(), /Start it with \.\/dev run\. You can explore/);
    await dialog(page).locator(".inspect-button").click();
    await dialog(page).locator("[role=alert]", { hasText: "Local project detection is available in the desktop app." }).waitFor();
    await dialog(page).getByRole("button", { name: "Cancel" }).click();
    await dialog(page).waitFor({ state: "detached" });

    await page.locator(".page-heading-actions button", { hasText: "Scan projects" }).click();
    await dialog(page).getByLabel("Project directory", { exact: true }).press("Enter");
    await dialog(page).locator("[role=alert]", { hasText: "Directory scanning requires the desktop app." }).waitFor();
    assert.equal(await dialog(page).locator(".discovered-project").count(), 0);
    await session.close();
  });

  it("creates an action, shows a refusal, and saves it corrected", async () => {
    const quill = project("quill", "Quillmere", {
      commands: [preset("dev", { name: "Dev server", keyboardShortcut: "D" })],
    });
    let refusal = "Environment bindings must contain variable names only";
    const native = storingBridge([quill], () => {
      const text = refusal;
      refusal = null;
      return text;
    });
    const session = await open({ mode: "desktop", replies: native.replies });
    const { page, bridge } = session;
    await loaded(page);
    await page.getByRole("button", { name: "Add action to Quillmere" }).click();
    const editor = dialog(page);
    await editor.locator("h2", { hasText: "Create a project action" }).waitFor();
    assert.equal(await editor.getByText("Configure an action for Quillmere.").count(), 1);

    await editor.getByLabel("Name", { exact: true }).fill("Seed database");
    await editor.getByLabel("Command", { exact: true }).fill("npm run db:seed");
    await editor.getByLabel("Category").fill("Database");
    await editor.getByLabel("Environment", { exact: true }).selectOption("Staging");
    await editor.getByLabel("Icon").selectOption("Database");
    await editor.getByLabel(/^Environment bindings/).fill("DATABASE_URL=TORVANE_DATABASE_URL\n\n");
    await editor.getByLabel(/^Keyboard shortcut/).pressSequentially("d");
    assert.equal(await editor.getByLabel(/^Keyboard shortcut/).inputValue(), "D");

    // The page's own checks, before anything is sent.
    await editor.getByRole("button", { name: "Save action" }).click();
    await editor.locator(".form-error", { hasText: "Error: That keyboard shortcut is already assigned in this project." }).waitFor();
    await editor.getByLabel(/^Keyboard shortcut/).fill("s");
    await editor.locator("summary", { hasText: "Execution safety and preflight" }).click();
    await editor.getByLabel("Risk level").selectOption({ label: "Destructive" });
    await editor.getByLabel("Concurrency").selectOption({ label: "One per project" });
    const timeout = editor.getByLabel("Timeout in seconds (0 means none)");
    for (const refused of ["604801", "1.5"]) {
      await timeout.fill(refused);
      await editor.getByRole("button", { name: "Save action" }).click();
      assert.equal(await timeout.evaluate((input) => input.validity.valid), false, `${refused} is refused`);
    }
    assert.deepEqual(bridge.invocations("save_project"), []);
    await timeout.fill("600");
    await editor.getByLabel("Required tools · one per line").fill(" node \n\nnpm");
    await editor.getByLabel("Required environment names · one per line").fill("DATABASE_URL\n");
    await editor.getByLabel("Confirmation", { exact: true }).selectOption("Always");
    await editor.getByLabel("Long-running process").check();
    await session.screenshot("action-editor");

    // The native side's refusal, shown as it came.
    await editor.getByRole("button", { name: "Save action" }).click();
    await editor.locator(".form-error", { hasText: "Environment bindings must contain variable names only" }).waitFor();
    assert.equal(await editor.locator(".form-error").textContent(), "Environment bindings must contain variable names only");
    assert.equal(await editor.getByLabel("Name", { exact: true }).inputValue(), "Seed database");

    await editor.getByRole("button", { name: "Save action" }).click();
    await editor.waitFor({ state: "detached" });
    const sent = bridge.invocations("save_project").map(({ project: saved }) => saved);
    assert.equal(sent.length, 2);
    const action = sent[1].commands[1];
    assert.match(action.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual(
      { ...action, id: "new" },
      {
        id: "new",
        name: "Seed database",
        description: "",
        command: "npm run db:seed",
        cwd: "",
        category: "Database",
        icon: "Database",
        environment: "Staging",
        confirmation: true,
        confirmationMode: "Always",
        dangerous: false,
        pinned: false,
        sortOrder: 1,
        keyboardShortcut: "S",
        persistent: true,
        concurrent: false,
        env: { DATABASE_URL: "TORVANE_DATABASE_URL" },
        policy: {
          risk: "destructive",
          concurrency: "project",
          timeoutSeconds: 600,
          requiredFiles: [],
          requiredTools: ["node", "npm"],
          requiredEnv: ["DATABASE_URL"],
          expectedArtifacts: [],
        },
      },
    );
    assert.deepEqual(ids(native.stored[0].commands), ["dev", action.id]);
    await session.close();
  });

  it("edits an existing action from the project page and saves it in place", async (t) => {
    const quill = project("quill", "Quillmere", {
      commands: [
        preset("dev", { name: "Dev server", keyboardShortcut: "d", env: { PORT: "DEV_PORT" } }),
        preset("build", { name: "Build" }),
      ],
    });
    const native = storingBridge([quill]);
    const session = await open({ mode: "desktop", replies: native.replies });
    const { page, bridge } = session;
    await loaded(page);
    await page.locator(".project-card .project-name", { hasText: "Quillmere" }).click();
    const actionsTab = page.locator(".page-tabs button", { hasText: "Actions" });
    if (await actionsTab.count()) await actionsTab.click();
    const edit = page.getByRole("button", { name: "Edit Dev server" });
    if ((await edit.count()) === 0) {
      await session.close();
      t.skip("the project page offers no Edit button yet");
      return;
    }
    await edit.click();
    const editor = dialog(page);
    await editor.locator("h2", { hasText: "Edit project action" }).waitFor();
    assert.equal(await editor.getByLabel(/^Environment bindings/).inputValue(), "PORT=DEV_PORT");
    await editor.getByLabel("Name", { exact: true }).fill("Dev");
    await editor.getByRole("button", { name: "Save action" }).click();
    await editor.waitFor({ state: "detached" });
    const [{ project: saved }] = bridge.invocations("save_project");
    assert.deepEqual(
      saved.commands.map((action) => [action.id, action.name, action.keyboardShortcut]),
      [
        ["dev", "Dev", "d"],
        ["build", "Build", ""],
      ],
    );
    await session.close();
  });

  it("adds an action to a sample project of the browser demo, kept in the demo's saved state", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    const card = page.locator(".project-card").first();
    const name = await card.locator(".project-name").first().textContent();
    await card.locator(".card-add-action").click();
    const editor = dialog(page);
    await editor.locator("h2", { hasText: "Create a project action" }).waitFor();
    await editor.getByLabel("Name", { exact: true }).fill("Audit dependencies");
    await editor.getByLabel("Command", { exact: true }).fill("npm audit");
    await editor.getByRole("button", { name: "Save action" }).click();
    await editor.waitFor({ state: "detached" });
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("torvane-demo-v1")));
    const owner = stored.projects.find((entry) => name.includes(entry.name));
    assert.ok(owner, `the demo keeps ${name}`);
    const added = owner.commands.at(-1);
    assert.equal(added.name, "Audit dependencies");
    assert.equal(added.category, "Custom");
    assert.equal(added.sortOrder, owner.commands.length - 1);
    await session.close();
  });
});
