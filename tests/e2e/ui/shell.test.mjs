// The application shell in chromium: the frame on the demo's sample data,
// every view of the sidebar, the keyboard, the group actions and the removal
// against the fake desktop bridge, the stored preferences across a reload,
// and Escape closing only the topmost dialog.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { BridgeError, browserSuite, emptySnapshot, loaded, until } from "./harness.mjs";
import { preset, project, run } from "./records.mjs";

const VIEWS = ["The Wendle", "Dashboard", "Projects", "Runs", "Deployments", "Activity", "Settings"];

// Two wendles: "Core" holds Quillmere (idle) and Mossgate (its dev server
// running); "Edge" holds Velloran (running too).
const quill = project("quill", "Quillmere", {
  group: "Core",
  commands: [
    preset("dev", { keyboardShortcut: "d" }),
    preset("sync", { category: "Maintenance", command: "git pull --ff-only" }),
  ],
});
const moss = project("moss", "Mossgate", { group: "Core", commands: [preset("serve", { keyboardShortcut: "D" })] });
const vell = project("vell", "Velloran", { group: "Edge", commands: [preset("start")] });

function running(id, projectRecord, presetId, startedAt) {
  return run(id, {
    projectId: projectRecord.id,
    projectName: projectRecord.name,
    presetId,
    name: presetId,
    command: `npm run ${presetId}`,
    cwd: projectRecord.path,
    category: "Development",
    status: "running",
    startedAt,
    details: { revision: 3 },
  });
}

const now = Date.now();
const runs = [running("r-moss", moss, "serve", now - 5000), running("r-vell", vell, "start", now - 9000)];

function snapshot(projects = [quill, moss, vell]) {
  return { ...emptySnapshot(), projects, runs };
}

const sidebar = (page) => page.locator("aside.sidebar");
const heading = (page) => page.locator(".page-heading h1");
const toast = (page) => page.locator(".toast");
const dialogTitles = (page) => page.locator("[role=dialog] h2").allTextContents();

async function navigate(page, view) {
  await sidebar(page).locator(".nav-item", { hasText: view }).click();
  await heading(page).filter({ hasText: `${view}.` }).waitFor();
}

// The removal is asked for from the project page; its settings tab holds
// the button once the page has tabs.
async function askRemoval(page, name) {
  await page.locator(".project-card .project-name", { hasText: name }).click();
  const settingsTab = page.locator(".page-tabs button", { hasText: "Settings" });
  if (await settingsTab.count()) await settingsTab.click();
  await page.locator(".danger-zone button.danger-button").click();
  await page.locator("[role=dialog]", { hasText: `Remove ${name}?` }).waitFor();
}

describe("the application shell in chromium", () => {
  const open = browserSuite();

  it("opens the browser demo on its sample data in the frame", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    assert.equal(await heading(page).textContent(), "The Wendle. All eyes on your stack");
    assert.equal(await page.locator(".breadcrumb-active").textContent(), "The Wendle");
    assert.equal(await page.locator(".live-label").count(), 1);
    assert.equal(await page.locator(".topbar .machine").textContent(), "Demo mode");
    assert.match(await page.locator(".statusbar").textContent(), /Demo engine.*6 projects/);
    assert.match(await page.locator(".statusbar").textContent(), /\d{2}:\d{2}$/);
    assert.equal(await sidebar(page).locator(".nav-item", { hasText: "Projects" }).locator(".nav-count").textContent(), "6");
    assert.match(await sidebar(page).locator(".system-status").textContent(), /Interactive demo.*No local commands executed/);
    assert.match(await sidebar(page).locator(".workspace-switch").textContent(), /Demo workspace/);
    await page.locator(".project-card").first().waitFor();
    await session.screenshot("shell-frame");
    await session.close();
  });

  it("reaches every view of the sidebar, and the wendle and favourite links", async () => {
    const session = await open({ mode: "demo" });
    const { page } = session;
    await loaded(page);
    for (const view of VIEWS) {
      await navigate(page, view);
      assert.equal(await page.locator(".breadcrumb-active").textContent(), view);
      const active = await sidebar(page).locator(".nav-item.active").allTextContents();
      assert.equal(active.length, 1);
      assert.ok(active[0].startsWith(view), `${active[0]} is highlighted`);
      assert.equal(await page.locator(".eyebrow").textContent(), view === "The Wendle" ? "YOUR LOCAL OPERATIONS CENTER" : "LOCAL COMMAND CENTER.");
    }
    const wendle = sidebar(page).locator(".wendle-links button").first();
    await wendle.click();
    await heading(page).filter({ hasText: "The Wendle." }).waitFor();
    assert.match(await wendle.getAttribute("class"), /selected/);
    await sidebar(page).locator(".wendle-links button", { hasText: "Favorites" }).click();
    await heading(page).filter({ hasText: "Dashboard." }).waitFor();
    await page.locator("button[aria-label='View activity']").click();
    await heading(page).filter({ hasText: "Activity." }).waitFor();
    await session.close();
  });

  it("shows the palette's keycap as the machine's keys: Ctrl in the window and off a Mac, ⌘ on a Mac", async () => {
    const mac = { name: "MacIntel", hint: "macOS" };
    const linux = { name: "Linux x86_64", hint: "Linux" };
    for (const [mode, platform, keycap] of [
      ["desktop", undefined, "Ctrl K"],
      ["desktop", mac, "Ctrl K"],
      ["demo", undefined, "Ctrl K"],
      ["demo", linux, "Ctrl K"],
      ["demo", mac, "⌘ K"],
    ]) {
      const session = await open({ mode, platform, replies: { snapshot: snapshot() } });
      const { page } = session;
      await loaded(page);
      const where = `${mode} on ${platform?.name ?? "this browser"}`;
      assert.equal(await sidebar(page).locator(".sidebar-search kbd").textContent(), keycap, where);
      await navigate(page, "Projects");
      assert.equal(await page.locator(".floor-footer kbd").textContent(), keycap, where);
      session.assertClean();
      await session.close();
    }
  });

  it("acts on the keyboard: ⌘K and the action shortcuts, never from a text field", async () => {
    const session = await open({ mode: "desktop", replies: { snapshot: snapshot() } });
    const { page } = session;
    await loaded(page);
    // What the shell did with each key press, seen after its listener.
    await page.evaluate(() => {
      window.__handled = [];
      window.addEventListener("keydown", (event) => {
        if (event.key !== "Control" && event.key !== "Shift") window.__handled.push(`${event.key}:${event.defaultPrevented}`);
      });
    });
    await page.keyboard.press("Control+k");
    // The palette takes the focus into its field; close it before the next key.
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+Shift+D");
    await page.keyboard.press("Control+Shift+Z");
    // The review that the shortcut opened covers the window; close it by its button, not a key.
    await page.locator(".modal-footer button", { hasText: "Cancel" }).click();
    await navigate(page, "Projects");
    await page.locator("input[aria-label='Search projects']").focus();
    await page.keyboard.press("Control+k");
    await page.keyboard.press("Control+Shift+D");
    assert.deepEqual(await page.evaluate(() => window.__handled), [
      "k:true",
      "Escape:true",
      "D:true",
      "Z:false",
      "k:false",
      "D:false",
    ]);
    await session.close();
  });

  it("stops every running run of the wendle and checks the git status through the bridge", async () => {
    const session = await open({
      mode: "desktop",
      replies: { snapshot: snapshot(), refresh_projects: snapshot(), stop_command: null },
    });
    const { page, bridge } = session;
    await loaded(page);
    await page.locator("select[aria-label='Select wendle']").selectOption("Core");
    await page.locator("button[aria-label='Group actions']").click();
    await page.locator(".dropdown button", { hasText: "Stop all" }).click();
    await until(() => bridge.invocations("stop_command").length === 1, "the stop");
    assert.deepEqual(bridge.invocations("stop_command"), [{ runId: "r-moss" }]);
    await toast(page).filter({ hasText: "Mossgate: stop requested" }).waitFor();

    const before = bridge.invocations("refresh_projects").length;
    await page.locator("button[aria-label='Group actions']").click();
    await page.locator(".dropdown button", { hasText: "Check Git status" }).click();
    await until(() => bridge.invocations("refresh_projects").length === before + 1, "the refresh");
    assert.deepEqual(bridge.invocations("refresh_projects").at(-1), {});
    assert.equal(await page.locator(".dropdown").count(), 0);
    await session.close();
  });

  it("says so when no project of the wendle has an eligible action", async () => {
    const session = await open({ mode: "desktop", replies: { snapshot: snapshot([moss]) } });
    const { page, bridge } = session;
    await loaded(page);
    await page.locator("button.start-all").click();
    await toast(page)
      .filter({ hasText: "No eligible presets in this wendle. Add a command or stop the existing run first." })
      .waitFor();
    assert.equal(await toast(page).getAttribute("class"), "toast");
    assert.deepEqual(bridge.invocations("prepare_execution"), []);
    await session.close();
  });

  it("removes a project through the bridge, keeping the dialog open on a refusal", async () => {
    let refuse = true;
    const session = await open({
      mode: "desktop",
      replies: {
        snapshot: snapshot(),
        remove_project: () => {
          if (refuse) throw new BridgeError("Stop running commands before removing this project.");
          return null;
        },
      },
    });
    const { page, bridge } = session;
    await loaded(page);
    await askRemoval(page, "Quillmere");
    await page.locator("[role=dialog] button", { hasText: "Remove project" }).click();
    await toast(page).filter({ hasText: "Stop running commands before removing this project." }).waitFor();
    assert.equal(await toast(page).getAttribute("class"), "toast error");
    assert.deepEqual(await dialogTitles(page), ["Remove Quillmere?"]);

    refuse = false;
    await page.locator("[role=dialog] button", { hasText: "Remove project" }).click();
    await toast(page).filter({ hasText: "Project removed" }).waitFor();
    assert.deepEqual(bridge.invocations("remove_project"), [{ projectId: "quill" }, { projectId: "quill" }]);
    assert.deepEqual(await dialogTitles(page), []);
    assert.match(await page.locator(".statusbar").textContent(), /2 projects/);
    assert.equal(await page.locator(".project-card", { hasText: "Quillmere" }).count(), 0);
    await session.close();
  });

  it("closes only the topmost dialog on each Escape", async () => {
    const session = await open({ mode: "desktop", replies: { snapshot: snapshot() } });
    const { page } = session;
    await loaded(page);
    await askRemoval(page, "Mossgate");
    // The backdrop covers the sidebar, so the help button is pressed as a
    // shortcut or another dialog would open it: over the one already open.
    await sidebar(page)
      .locator("button", { hasText: "Help & shortcuts" })
      .evaluate((button) => button.click());
    assert.deepEqual(await dialogTitles(page), ["Remove Mossgate?", "Local command center."]);
    await page.keyboard.press("Escape");
    assert.deepEqual(await dialogTitles(page), ["Remove Mossgate?"]);
    await page.keyboard.press("Escape");
    assert.deepEqual(await dialogTitles(page), []);
    await session.close();
  });

  it("keeps the view mode and the automatic refresh across a reload", async () => {
    const session = await open({ mode: "desktop", replies: { snapshot: snapshot() } });
    const { page } = session;
    await loaded(page);
    await page.locator("button[aria-label='Table view']").click();
    await navigate(page, "Settings");
    // The switch is an empty box until styled; a press reaches it all the same.
    await page.locator("[role=switch][aria-label='Automatic Git refresh']").dispatchEvent("click");
    assert.deepEqual(
      await page.evaluate(() => [localStorage.getItem("torvane-view"), localStorage.getItem("torvane-refresh")]),
      ["table", "off"],
    );
    await page.reload();
    await loaded(page);
    await page.locator(".project-table").waitFor();
    await navigate(page, "Settings");
    assert.equal(await page.locator("[role=switch][aria-label='Automatic Git refresh']").getAttribute("aria-checked"), "false");
    assert.equal(await page.locator("select[aria-label='Default project view']").inputValue(), "table");
    await session.close();
  });
});
