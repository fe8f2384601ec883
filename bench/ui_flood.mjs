// A run printing without pause with its output drawer open, in chromium
// through the real engine: the page is relayed to a headless bridge
// (build/torvane-bridge over a scratch data folder) that runs a project
// action `yes`; its run updates reach the page as the window's do (up to 8
// deliveries under way, the oldest dropped beyond 32 waiting). Over 20 s the
// page's long tasks (a PerformanceObserver of 'longtask', tasks over 50 ms)
// are recorded and a navigation button is clicked every 2 s; a click is
// answered when the first frame after its handlers has been drawn (from the
// event's own time stamp). Prints the longest task, the share of the time
// in long tasks, the click times, and the goals.
//
//   node bench/ui_flood.mjs [--seconds N]
// Needs the built interface in build/ui-dist and build/torvane-bridge (the
// native build makes both).
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { launchBrowser, loaded, openPage, startServer } from "../tests/e2e/ui/harness.mjs";
import { preset, project } from "../tests/e2e/ui/records.mjs";

const top = fileURLToPath(new URL("../", import.meta.url));
const bridgeProgram = join(top, "build", "torvane-bridge");
const secondsArgument = process.argv.indexOf("--seconds");
const seconds = secondsArgument > 0 ? Number(process.argv[secondsArgument + 1]) : 20;
const kClickEvery = 2000;
const kInFlight = 8;
const kQueued = 32;

const EVENT_PREFIX = '{"event":"run-update","payload":';

/** One torvane-bridge process: commands as promises, run updates to `onEvent` as JSON text. */
function startBridge(dataDir) {
  const child = spawn(bridgeProgram, ["--data-dir", dataDir], { stdio: ["pipe", "pipe", "inherit"] });
  const pending = new Map();
  let nextId = 1;
  const bridge = {
    onEvent: () => {},
    call(command, args = {}) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        child.stdin.write(`${JSON.stringify({ id, command, args })}\n`);
      });
    },
    close() {
      child.stdin.end();
      return new Promise((done) => child.once("exit", done));
    },
  };
  createInterface({ input: child.stdout, crlfDelay: Infinity }).on("line", (line) => {
    if (line.startsWith(EVENT_PREFIX)) {
      bridge.onEvent(line.slice(EVENT_PREFIX.length, -1));
      return;
    }
    const reply = JSON.parse(line);
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.value);
    else waiting.reject(new Error(reply.error));
  });
  return bridge;
}

/** Delivers run updates to the page as the window does. */
function eventRelay(page) {
  const waiting = [];
  let inFlight = 0;
  const stats = { received: 0, dropped: 0, delivered: 0 };
  const pump = () => {
    while (inFlight < kInFlight && waiting.length > 0) {
      const json = waiting.shift();
      inFlight += 1;
      page
        .evaluate(([payload]) => window.__torvane_deliver__("run-update", payload), [json])
        .catch(() => {})
        .finally(() => {
          inFlight -= 1;
          stats.delivered += 1;
          pump();
        });
    }
  };
  return {
    stats,
    push(json) {
      stats.received += 1;
      waiting.push(json);
      if (waiting.length > kQueued) {
        waiting.shift();
        stats.dropped += 1;
      }
      pump();
    },
  };
}

// The commands the page may send while the run floods, relayed.
const relayed = [
  "snapshot",
  "refresh_projects",
  "history_retention",
  "load_execution",
  "search_executions",
  "prepare_execution",
  "run_command",
  "stop_command",
  "suggest_actions",
  "port_owner",
];

// In the page: the long tasks, the clicks' answers, and what the pushes carried.
function installProbes() {
  window.benchLong = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) benchLong.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: "longtask" });
  window.benchClicks = [];
  document.addEventListener(
    "click",
    (event) => {
      const stamp = event.timeStamp;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => benchClicks.push(performance.now() - stamp);
        channel.port2.postMessage(0);
      });
    },
    true,
  );
  window.benchPushes = { count: 0, bytes: 0 };
  return window.__TORVANE__.listen("run-update", (event) => {
    benchPushes.count += 1;
    benchPushes.bytes += (event.payload.outputTo ?? 0) - (event.payload.outputFrom ?? 0);
  });
}

const fmt = (value) => value.toFixed(1);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const verdict = (met) => (met ? "met" : "MISSED");

if (!existsSync(bridgeProgram)) {
  console.error(`ui_flood: ${bridgeProgram} is missing: build first (cmake --build build)`);
  process.exit(1);
}
const scratch = await mkdtemp(join(tmpdir(), "torvane-ui-flood-"));
const site = await startServer();
const browser = await launchBrowser();
const bridge = startBridge(join(scratch, "data"));
let failed = false;
try {
  const folder = join(scratch, "code", "flood");
  await mkdir(folder, { recursive: true });
  await bridge.call("save_project", {
    project: project("flood", "Flood", {
      path: folder,
      commands: [preset("yes", { name: "Yes", command: "yes", category: "Custom", icon: "Terminal" })],
    }),
  });
  const replies = Object.fromEntries(relayed.map((name) => [name, (args) => bridge.call(name, args)]));
  const session = await openPage(browser, site, { mode: "desktop", replies });
  const { page } = session;
  const relay = eventRelay(page);
  bridge.onEvent = (json) => relay.push(json);
  await loaded(page);
  await page.locator(".project-card").first().waitFor();
  await page.evaluate(installProbes);

  const runId = await page.evaluate(async () => {
    const review = await window.__TORVANE__.invoke("prepare_execution", { projectId: "flood", presetId: "yes" });
    const run = await window.__TORVANE__.invoke("run_command", {
      executionId: review.id,
      confirmation: "run",
      warnings: true,
    });
    return run.id;
  });
  await page.waitForFunction(() => window.benchPushes.count > 0);
  await page.locator(".statusbar button", { hasText: "Terminal" }).click();
  const output = page.locator("section[aria-label='Command session'] .terminal-output");
  await page.waitForFunction(
    () => document.querySelector("section[aria-label='Command session'] .terminal-output")?.textContent.includes("y\ny\n"),
  );
  await page.waitForTimeout(2000);

  // The measured span.
  const before = await page.evaluate(() => ({
    at: performance.now(),
    pushes: { ...benchPushes },
    long: benchLong.length,
    clicks: benchClicks.length,
  }));
  const relayBefore = { ...relay.stats };
  const loadsBefore = session.bridge.invocations("load_execution").length;
  const targets = ["Runs", "Dashboard"];
  const end = Date.now() + seconds * 1000;
  for (let click = 0; Date.now() < end; click++) {
    await page.waitForTimeout(Math.min(kClickEvery, Math.max(0, end - Date.now())));
    if (Date.now() >= end) break;
    await page.locator(".sidebar .nav-item", { hasText: targets[click % 2] }).first().click();
  }
  await page.waitForTimeout(300);
  const after = await page.evaluate(() => ({
    at: performance.now(),
    pushes: { ...benchPushes },
    long: benchLong,
    clicks: benchClicks,
    shown: document.querySelector("section[aria-label='Command session'] .terminal-output")?.textContent.length ?? 0,
  }));
  const span = after.at - before.at;
  const tasks = after.long.slice(before.long).filter((task) => task.start >= before.at);
  const clicks = after.clicks.slice(before.clicks);
  const longest = tasks.reduce((most, task) => Math.max(most, task.duration), 0);
  const inLong = tasks.reduce((sum, task) => sum + task.duration, 0);
  const share = (100 * inLong) / span;
  const pushes = after.pushes.count - before.pushes.count;
  const bytes = after.pushes.bytes - before.pushes.bytes;
  const slowest = clicks.length ? Math.max(...clicks) : NaN;

  console.log(`ui flood: \`yes\` through the headless bridge with the drawer open, ${fmt(span / 1000)} s (chromium)`);
  console.log(
    `pushes: ${pushes} reached the page (${fmt(pushes / (span / 1000))}/s), ${Math.round(bytes / Math.max(1, pushes))} bytes of output each on average; ` +
      `relay dropped ${relay.stats.dropped - relayBefore.dropped} of ${relay.stats.received - relayBefore.received}; ` +
      `${session.bridge.invocations("load_execution").length - loadsBefore} whole loads of the run; drawer holds ${after.shown} characters`,
  );
  console.log(
    `longest page task: ${tasks.length ? `${fmt(longest)} ms` : "none over 50 ms"} (goal <= 100 ms: ${verdict(longest <= 100)})`,
  );
  console.log(
    `long tasks (> 50 ms): ${tasks.length}, ${fmt(inLong)} ms, ${fmt(share)} % of the time (goal < 5 %: ${verdict(share < 5)})`,
  );
  console.log(
    `click answered (to the next frame): median ${fmt(median(clicks))} ms, slowest ${fmt(slowest)} ms over ${clicks.length} clicks ` +
      `(goal <= 100 ms: ${verdict(slowest <= 100)})`,
  );
  if (tasks.length) {
    console.log(`long tasks (ms): ${tasks.map((task) => Math.round(task.duration)).join(" ")}`);
  }
  await page.evaluate((id) => window.__TORVANE__.invoke("stop_command", { runId: id }), runId);
  await output.waitFor();
  if (session.problems.length) console.log(`page problems: ${session.problems.join("; ")}`);
  await session.context.close();
} catch (error) {
  failed = true;
  console.error(`ui_flood: ${error.stack ?? error}`);
} finally {
  await bridge.close();
  await browser.close();
  await site.close();
  await rm(scratch, { recursive: true, force: true });
}
if (failed) process.exit(1);
