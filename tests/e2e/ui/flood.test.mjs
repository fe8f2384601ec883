// A run that prints as fast as it can, followed in the drawer in chromium
// through the real engine: the page's bridge calls are answered by a
// headless bridge (build/torvane-bridge over a scratch data folder) and its
// run updates delivered as the window delivers them. Stop, pressed during
// the flood, ends the run; once it has ended, the drawer's lines and count
// are the stored tail's.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "node:test";
import { startBridge } from "./bridge_process.mjs";
import { browserSuite, loaded, until } from "./harness.mjs";
import { preset, project } from "./records.mjs";

const COMMANDS = [
  "snapshot", "refresh_projects", "history_retention", "load_execution", "search_executions",
  "prepare_execution", "run_command", "stop_command", "export_execution", "port_owner",
];

/** A page relayed to a headless bridge, whose project "flood" runs `command`, its drawer open on the run. */
async function floodSession(open, scratch, command) {
  const bridge = startBridge(join(scratch, "data"));
  const folder = join(scratch, "code", "flood");
  await mkdir(folder, { recursive: true });
  await bridge.call("save_project", {
    project: project("flood", "Flood", {
      path: folder,
      commands: [preset("flood", { name: "flood", command, category: "Custom", icon: "Terminal" })],
    }),
  });
  const replies = Object.fromEntries(COMMANDS.map((name) => [name, (args) => bridge.call(name, args)]));
  const session = await open({ mode: "desktop", replies });
  const { page } = session;
  // Updates reach the page one at a time and in order; beyond 32
  // waiting the oldest is dropped, as the bridge drops them for a slow
  // reader.
  const waiting = [];
  let delivering = false;
  const deliver = async () => {
    if (delivering) return;
    delivering = true;
    while (waiting.length > 0) {
      const json = waiting.shift();
      await page.evaluate(([text]) => window.__torvane_deliver__("run-update", text), [json]).catch(() => {});
    }
    delivering = false;
  };
  bridge.onEvent = (json) => {
    waiting.push(json);
    if (waiting.length > 32) waiting.shift();
    deliver();
  };
  await loaded(page);

  const runId = await page.evaluate(async () => {
    const review = await window.__TORVANE__.invoke("prepare_execution", { projectId: "flood", presetId: "flood" });
    const run = await window.__TORVANE__.invoke("run_command", {
      executionId: review.id,
      confirmation: "run",
      warnings: true,
    });
    return run.id;
  });
  await page.locator(".statusbar button", { hasText: "Terminal" }).click();
  const drawer = page.getByRole("region", { name: "Command session" });
  return { bridge, session, page, drawer, runId };
}

describe("a flood followed in the drawer, through the real engine", () => {
  const open = browserSuite();

  it("stops during the flood and ends with the stored tail's lines and count", async () => {
    const scratch = await mkdtemp(join(tmpdir(), "torvane-ui-flood-"));
    let bridge;
    try {
      const flood = await floodSession(open, scratch, "yes");
      bridge = flood.bridge;
      const { session, page, drawer, runId } = flood;
      const output = drawer.getByLabel("Execution output");
      await drawer.getByText(/lines · showing last 2,000$/).waitFor();
      await page.waitForTimeout(2000);
      assert.match(await drawer.locator(".terminal-time").textContent(), /running/);

      await drawer.getByRole("button", { name: "Stop command" }).click();
      await drawer.locator(".terminal-time", { hasText: "cancelled" }).waitFor({ timeout: 60_000 });

      const stored = await bridge.call("load_execution", { runId });
      assert.equal(stored.status, "cancelled");
      const lines = stored.output.split("\n");
      assert.ok(lines.length > 2000, "the flood filled more than the shown lines");
      const count = drawer.locator(".output-controls > span");
      await until(
        async () => (await count.textContent()) === `${lines.length} lines · showing last 2,000`,
        `the count of the ${lines.length} stored lines`,
      );
      // The rows in sight follow the end; scrolled to the top, the first of
      // the 2,000 shown.
      const drawn = () =>
        output.evaluate((block) =>
          Array.from(block.querySelectorAll(".line-number"), (number) => ({
            number: Number(number.textContent),
            text: number.parentElement.textContent.slice(number.textContent.length),
          })),
        );
      const expected = (row) => ({ number: row.number, text: lines[row.number - 1] || " " });
      const atEnd = await drawn();
      assert.equal(atEnd.at(-1).number, lines.length);
      assert.deepEqual(atEnd, atEnd.map(expected));
      await output.evaluate((block) => {
        block.scrollTop = 0;
        block.dispatchEvent(new Event("scroll"));
      });
      await until(
        async () => (await drawn())[0]?.number === lines.length - 1999,
        "the first of the 2,000 shown lines at the top",
      );
      const atTop = await drawn();
      assert.deepEqual(atTop, atTop.map(expected));
      await session.close();
    } finally {
      await bridge?.close();
      await rm(scratch, { recursive: true, force: true });
    }
  });

  // The newest 2,000 lines hold a needle at most once; the retained tail
  // holds several.
  it("searches the whole retained tail while the page holds only its newest lines", async () => {
    const scratch = await mkdtemp(join(tmpdir(), "torvane-ui-flood-"));
    let bridge;
    try {
      const flood = await floodSession(open, scratch, "while :; do echo needle; seq 1 30000; done");
      bridge = flood.bridge;
      const { session, drawer, runId } = flood;
      await drawer.getByText(/lines · showing last 2,000$/).waitFor();
      // The tail holds several needles once the printer has gone round a few times.
      await until(async () => {
        const tail = await bridge.call("load_execution", { runId });
        return tail.output.split("\n").filter((line) => line === "needle").length >= 3;
      }, "three needles in the stored tail");
      await drawer.getByLabel("Search output").fill("needle");
      const count = drawer.locator(".output-controls > span");
      await until(async () => Number((await count.textContent()).split(" ")[0]) >= 3, "three matches counted");
      await drawer.getByRole("button", { name: "Stop command" }).click();
      await drawer.locator(".terminal-time", { hasText: "cancelled" }).waitFor({ timeout: 60_000 });
      await session.close();
    } finally {
      await bridge?.close();
      await rm(scratch, { recursive: true, force: true });
    }
  });
});

