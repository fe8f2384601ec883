// A run printing without pause with its output drawer open, in chromium
// through the real engine: the page's bridge is relayed to a headless bridge
// (build/torvane-bridge over a scratch data folder) that runs a project
// action `yes`. The relay is a loopback HTTP server: commands travel as
// fetches, and the page asks for each run update in turn, the oldest
// dropped beyond 32 waiting, as the window drops them. (Relaying megabyte
// payloads through the browser's debugging protocol costs about a second
// each, and as server-sent events a good part of one, which would measure
// the relay instead of the page.) The floods: `yes` (the goals); a printer
// of numbered lines as fast as perl prints them, each line the time it was
// printed in ms, for the drawer's lag (the page's clock less the newest
// number the drawer shows, looked at every 250 ms); a steady printer of
// about 100 KB/s; and, for comparison, a build printing 100 lines a second
// over a full 1 MiB tail.
// Over 20 s each, the page's long tasks (a PerformanceObserver of
// 'longtask', tasks over 50 ms) are recorded and a navigation button is
// clicked every 2 s; a click is answered when the first frame after its
// handlers has been drawn, counted from the event's own time stamp. The
// page's work is its main thread's task time (the debugging protocol's
// TaskDuration) over the span. At the end the drawer's Stop is pressed and
// timed until the drawer shows the run cancelled. Prints the longest task,
// the share of the time in long tasks, the click times, the bytes pushed
// and the page's work per second, the lag, Stop-to-end, and the goals.
//
//   node bench/ui_flood.mjs [--seconds N] [--only yes|numbered|steady|build] [--profile]
// Needs the built interface in build/ui-dist and build/torvane-bridge (the
// native build makes both). --profile builds the interface unminified into
// a scratch folder, records a processor profile and a timeline trace of the
// page over each span and prints where its time went.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { bridgeProgram, startBridge } from "../tests/e2e/ui/bridge_process.mjs";
import { launchBrowser, loaded, startServer, viewport } from "../tests/e2e/ui/harness.mjs";
import { preset, project } from "../tests/e2e/ui/records.mjs";

const top = fileURLToPath(new URL("../", import.meta.url));
const secondsArgument = process.argv.indexOf("--seconds");
const seconds = secondsArgument > 0 ? Number(process.argv[secondsArgument + 1]) : 20;
const profiling = process.argv.includes("--profile");
const onlyArgument = process.argv.indexOf("--only");
const only = onlyArgument > 0 ? process.argv[onlyArgument + 1] : null;
const kClickEvery = 2000;
const kInFlight = 8;
const kQueued = 32;

/**
 * The loopback relay between the page and the bridge. The page asks for each
 * run update in turn (a long poll), so one is under way at a time and the
 * others wait here, the oldest dropped beyond 32.
 */
async function startRelay(bridge) {
  const waiting = [];
  let asking = null;
  const stats = { received: 0, dropped: 0, bytes: 0, calls: new Map() };
  const hand = () => {
    if (!asking || waiting.length === 0) return;
    asking.writeHead(200, { "access-control-allow-origin": "*", "content-type": "application/json" }).end(waiting.shift());
    asking = null;
  };
  bridge.onEvent = (json) => {
    stats.received += 1;
    stats.bytes += json.length;
    waiting.push(json);
    if (waiting.length > kQueued) {
      waiting.shift();
      stats.dropped += 1;
    }
    hand();
  };
  const server = createServer((request, response) => {
    const cors = { "access-control-allow-origin": "*" };
    if (request.url === "/next") {
      asking = response;
      hand();
      return;
    }
    let body = "";
    request.setEncoding("utf8");
    request.on("data", (part) => (body += part));
    request.on("end", async () => {
      const { command, args } = JSON.parse(body);
      stats.calls.set(command, (stats.calls.get(command) ?? 0) + 1);
      const reply = await bridge.call(command, args).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error: error.message }),
      );
      response.writeHead(200, { ...cors, "content-type": "application/json" }).end(JSON.stringify(reply));
    });
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    stats,
    /** Drops what waits for a page that has gone. */
    forget() {
      waiting.length = 0;
      asking = null;
    },
    close: () => {
      server.closeAllConnections();
      return new Promise((done) => server.close(() => done()));
    },
  };
}

// Runs in the page before its own scripts: the window's bridge object, its
// calls and events carried by the relay at `relay`.
function relayedBridgeScript(relay) {
  const listeners = new Map();
  let nextListener = 1;
  const invoke = (command, args) =>
    fetch(`${relay}/invoke`, {
      method: "POST",
      body: JSON.stringify({ command: String(command), args: args === undefined ? {} : args }),
    })
      .then((response) => response.json())
      .then((reply) => {
        if (reply.ok) return reply.value;
        throw reply.error;
      });
  const deliver = (event, payload) => {
    const group = listeners.get(event);
    if (!group) return;
    const value = JSON.parse(payload);
    for (const callback of [...group.values()]) {
      try {
        callback(Object.freeze({ event, payload: value }));
      } catch (error) {
        console.error(error);
      }
    }
  };
  const listen = (event, callback) => {
    const name = String(event);
    const id = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, callback);
    return Promise.resolve(() => listeners.get(name)?.delete(id));
  };
  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__torvane_deliver__", fixed(deliver));
  Object.defineProperty(
    window,
    "__TORVANE__",
    fixed(Object.freeze({ invoke, listen, dialog: Object.freeze({ open: () => Promise.resolve(null) }) })),
  );
  (async () => {
    for (;;) {
      const response = await fetch(`${relay}/next`);
      deliver("run-update", await response.text());
    }
  })().catch(() => {});
}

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
  window.benchPushes = { count: 0, bytes: 0, gaps: 0 };
  const ends = new Map();
  return window.__TORVANE__.listen("run-update", ({ payload: run }) => {
    benchPushes.count += 1;
    benchPushes.bytes += (run.outputTo ?? 0) - (run.outputFrom ?? 0);
    // A push that does not start where the previous one of the run ended.
    if (ends.has(run.id) && ends.get(run.id) !== run.outputFrom) benchPushes.gaps += 1;
    ends.set(run.id, run.outputTo);
  });
}

const fmt = (value) => value.toFixed(1);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const verdict = (met) => (met ? "met" : "MISSED");

/** The interface unminified, so that a profile names the page's functions. */
function buildReadableSite(outDir) {
  const built = spawnSync(
    "npx",
    ["vite", "build", "--outDir", outDir, "--emptyOutDir", "--minify", "false", "--logLevel", "warn"],
    { cwd: join(top, "ui"), stdio: "inherit" },
  );
  if (built.status !== 0) throw new Error("the unminified interface did not build");
  return outDir;
}

/** Self and total time by function from a CDP profile, the largest first. */
function printProfile(profile, span) {
  const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
  const sampled = new Map();
  for (let index = 0; index < profile.samples.length; index++) {
    const id = profile.samples[index];
    sampled.set(id, (sampled.get(id) ?? 0) + (profile.timeDeltas[index + 1] ?? 0) / 1000);
  }
  const label = ({ callFrame: frame }) =>
    `${frame.functionName || "(anonymous)"} ${frame.url ? `${frame.url.split("/").pop()}:${frame.lineNumber + 1}` : ""}`.trim();
  const self = new Map();
  const total = new Map();
  const walk = (id, onStack) => {
    const node = nodes.get(id);
    const name = label(node);
    let sum = sampled.get(id) ?? 0;
    self.set(name, (self.get(name) ?? 0) + sum);
    const inner = new Set(onStack).add(name);
    for (const child of node.children ?? []) sum += walk(child, inner);
    // A function counts once on a stack, however deep it recurses.
    if (!onStack.has(name)) total.set(name, (total.get(name) ?? 0) + sum);
    return sum;
  };
  walk(profile.nodes[0].id, new Set());
  const skip = new Set(["(root)", "(idle)"]);
  const largest = (table) =>
    [...table]
      .filter(([name]) => !skip.has(name))
      .sort((a, b) => b[1] - a[1])
      .slice(0, Number(process.env.PROFILE_ROWS ?? 20));
  console.log(`profile of the page over ${fmt(span / 1000)} s (ms, share of the span):`);
  console.log("  self:");
  for (const [name, ms] of largest(self)) {
    console.log(`    ${fmt(ms).padStart(8)}  ${fmt((100 * ms) / span).padStart(5)} %  ${name}`);
  }
  console.log("  total (with what it called):");
  for (const [name, ms] of largest(total)) {
    console.log(`    ${fmt(ms).padStart(8)}  ${fmt((100 * ms) / span).padStart(5)} %  ${name}`);
  }
}

/**
 * The renderer main thread's time by what its tasks did: each complete
 * event's own time (less its children's), summed by name.
 */
function printTrace(trace) {
  const events = trace.traceEvents ?? trace;
  const main = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain");
  if (!main) return;
  const spans = events
    .filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === "X" && e.dur !== undefined)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const own = new Map();
  const stack = [];
  for (const event of spans) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= event.ts) stack.pop();
    const parent = stack.at(-1);
    if (parent) parent.inner += Math.min(event.dur, parent.ts + parent.dur - event.ts);
    const entry = { ts: event.ts, dur: event.dur, inner: 0, name: event.name };
    stack.push(entry);
    event.entry = entry;
  }
  let tasks = 0;
  for (const event of spans) {
    const { entry } = event;
    own.set(entry.name, (own.get(entry.name) ?? 0) + (entry.dur - entry.inner) / 1000);
    if (event.name === "ThreadControllerImpl::RunTask" || event.name === "RunTask") tasks += event.dur / 1000;
  }
  console.log(`renderer main thread by trace event (own ms; tasks ${fmt(tasks)} ms in all):`);
  for (const [name, ms] of [...own].sort((a, b) => b[1] - a[1]).slice(0, 20)) {
    console.log(`    ${fmt(ms).padStart(8)}  ${name}`);
  }
}

// The floods: `yes` (the goals), and a build printing ten lines every
// 100 ms after a first burst of 1.2 MB, so that the page holds a full tail
// and each push adds a little to it.
const BUILD_SCRIPT = String.raw`i=0
line() { i=$((i+1)); printf '\033[32m[build]\033[0m compiling src/module_%d.cpp with -O2 -Wall\r[%3d%%] compiled src/module_%d.cpp (step %d)\n' $i $((i % 100)) $i $i; }
while [ $i -lt 12000 ]; do line; done
while :; do n=0; while [ $n -lt 10 ]; do line; n=$((n+1)); done; sleep 0.1; done
`;
const NUMBERED_SCRIPT = String.raw`use Time::HiRes qw(time); while (1) { printf "%.0f\n", time * 1000 }`;
const STEADY_SCRIPT = String.raw`use Time::HiRes qw(sleep); $| = 1; my $i = 0;
while (1) { for (1 .. 200) { printf "line %08d of a steady printer at about 100 KB/s\n", $i++ } sleep 0.1 }`;
const scenarios = [
  { id: "yes", title: "`yes`", command: "yes", shown: "y", goals: true },
  // Thousands of its lines carry the same millisecond: any last digit.
  { id: "numbered", title: "numbered lines as fast as perl prints", command: "perl ./numbered.pl", shown: "\\d", lag: true },
  { id: "steady", title: "a printer of about 100 KB/s", command: "perl ./steady.pl", shown: "KB/s" },
  { id: "build", title: "a build printing 100 lines/s over a full 1 MiB tail", command: "sh ./build.sh", shown: "\\)" },
];

// In the page: the newest number the drawer shows (the lines of the
// numbered printer are the times they were printed, in ms).
function newestShown() {
  const rows = [...(document.querySelector("section[aria-label='Command session'] .terminal-output")?.children ?? [])];
  let newest = 0;
  for (const row of rows.slice(-80)) {
    const number = row.querySelector(".line-number");
    if (!number) continue;
    // A whole line of the printer: the time it was printed, 13 digits.
    const text = (row.textContent ?? "").slice(number.textContent.length);
    if (/^\d{13}$/.test(text) && Number(text) > newest) newest = Number(text);
  }
  return newest > 0 ? Date.now() - newest : null;
}

// Whether the drawer shows lines of the run's output ending with what the
// pattern `ending` matches (each line a row after its number; the last
// child is the cursor).
function showsOutput(ending) {
  const rows = [...(document.querySelector("section[aria-label='Command session'] .terminal-output")?.children ?? [])];
  const end = new RegExp(`${ending}$`);
  return rows.some((row) => end.test(row.textContent));
}

async function flood(browser, site, relay, scenario) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  context.setDefaultTimeout(90_000);
  const problems = [];
  await context.addInitScript(relayedBridgeScript, relay.url);
  const page = await context.newPage();
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console error: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  await page.goto(site.url, { waitUntil: "load" });
  await loaded(page);
  await page.locator(".project-card").first().waitFor();
  await page.evaluate(installProbes);

  const runId = await page.evaluate(async (presetId) => {
    const review = await window.__TORVANE__.invoke("prepare_execution", { projectId: "flood", presetId });
    const run = await window.__TORVANE__.invoke("run_command", {
      executionId: review.id,
      confirmation: "run",
      warnings: true,
    });
    return run.id;
  }, scenario.id);
  await page.waitForFunction(() => window.benchPushes.count > 0);
  await page.locator(".statusbar button", { hasText: "Terminal" }).click();
  // With a run that prints faster than the drawer can hold, the drawer may
  // be open without its output: the looks below count that.
  await page.locator("section[aria-label='Command session'] .terminal-output").waitFor();
  await page.waitForTimeout(2000);

  // The measured span.
  const before = await page.evaluate(() => ({
    at: performance.now(),
    pushes: { ...benchPushes },
    long: benchLong.length,
    clicks: benchClicks.length,
  }));
  const relayBefore = { ...relay.stats, calls: new Map(relay.stats.calls) };
  const metrics = await context.newCDPSession(page);
  await metrics.send("Performance.enable");
  const taskTime = async () =>
    (await metrics.send("Performance.getMetrics")).metrics.find((metric) => metric.name === "TaskDuration").value;
  const busyBefore = await taskTime();
  const profiler = profiling ? await context.newCDPSession(page) : null;
  if (profiler) {
    await profiler.send("Profiler.enable");
    await profiler.send("Profiler.setSamplingInterval", { interval: 500 });
    await profiler.send("Profiler.start");
    await browser.startTracing(page, {
      categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink", "v8", "loading", "toplevel"],
    });
  }
  const targets = ["Runs", "Dashboard"];
  let looks = 0;
  let shownLooks = 0;
  const lags = [];
  const end = Date.now() + seconds * 1000;
  for (let click = 0; Date.now() < end; click++) {
    const next = Date.now() + Math.min(kClickEvery, Math.max(0, end - Date.now()));
    while (Date.now() < next) {
      await page.waitForTimeout(Math.min(250, Math.max(0, next - Date.now())));
      if (scenario.lag) lags.push(await page.evaluate(newestShown));
    }
    if (Date.now() >= end) break;
    if (await page.evaluate(showsOutput, scenario.shown)) shownLooks += 1;
    looks += 1;
    await page.locator(".sidebar .nav-item", { hasText: targets[click % 2] }).first().click();
  }
  await page.waitForTimeout(300);
  const busy = (await taskTime()) - busyBefore;
  const profile = profiler ? (await profiler.send("Profiler.stop")).profile : null;
  const trace = profiler ? JSON.parse((await browser.stopTracing()).toString("utf8")) : null;
  const after = await page.evaluate(() => ({
    at: performance.now(),
    pushes: { ...benchPushes },
    long: benchLong,
    clicks: benchClicks,
  }));
  const span = after.at - before.at;
  const tasks = after.long.slice(before.long).filter((task) => task.start >= before.at);
  const clicks = after.clicks.slice(before.clicks);
  const longest = tasks.reduce((most, task) => Math.max(most, task.duration), 0);
  const inLong = tasks.reduce((sum, task) => sum + task.duration, 0);
  const share = (100 * inLong) / span;
  const pushes = after.pushes.count - before.pushes.count;
  const bytes = after.pushes.bytes - before.pushes.bytes;
  const gaps = after.pushes.gaps - before.pushes.gaps;
  const slowest = clicks.length ? Math.max(...clicks) : NaN;
  const loads = (relay.stats.calls.get("load_execution") ?? 0) - (relayBefore.calls.get("load_execution") ?? 0);
  const wireBytes = relay.stats.bytes - relayBefore.bytes;
  const goal = (met) => (scenario.goals ? verdict(met) : "for comparison");

  console.log(`ui flood: ${scenario.title} through the headless bridge, drawer open, ${fmt(span / 1000)} s (chromium)`);
  console.log(
    `  pushes: ${pushes} reached the page (${fmt(pushes / (span / 1000))}/s), ` +
      `${Math.round(bytes / Math.max(1, pushes))} bytes of output each on average, ${gaps} not starting where the ` +
      `previous one ended; relay dropped ${relay.stats.dropped - relayBefore.dropped} of ` +
      `${relay.stats.received - relayBefore.received}; ${loads} whole loads of the run; ` +
      `the drawer showed the run's output at ${shownLooks} of ${looks} looks`,
  );
  console.log(
    `  bytes pushed: ${fmt(wireBytes / 1024 / (span / 1000))} KiB/s of run updates (as the bridge wrote them); ` +
      `page work: ${fmt((1000 * busy) / (span / 1000))} ms/s of main-thread tasks (${fmt((100 * busy * 1000) / span)} % busy)`,
  );
  console.log(
    `  longest page task: ${tasks.length ? `${fmt(longest)} ms` : "none over 50 ms"} ` +
      `(goal <= 50 ms: ${goal(longest <= 50)})`,
  );
  console.log(
    `  long tasks (> 50 ms): ${tasks.length}, ${fmt(inLong)} ms, ${fmt(share)} % of the time ` +
      `(goal < 2 %: ${goal(share < 2)})`,
  );
  console.log(
    `  click answered (to the next frame): median ${fmt(median(clicks))} ms, slowest ${fmt(slowest)} ms ` +
      `over ${clicks.length} clicks (goal <= 100 ms: ${goal(slowest <= 100)})`,
  );
  if (scenario.lag) {
    const seen = lags.filter((lag) => lag !== null);
    const worst = seen.length ? Math.max(...seen) : NaN;
    console.log(
      `  drawer lag (page clock less the newest number shown): median ${fmt(median(seen))} ms, worst ${fmt(worst)} ms ` +
        `over ${seen.length} looks, ${lags.length - seen.length} looks without a number (goal <= 250 ms: ` +
        `${verdict(seen.length === lags.length && worst <= 250)})`,
    );
  }
  if (tasks.length) console.log(`  long tasks (ms): ${tasks.map((task) => Math.round(task.duration)).join(" ")}`);
  if (profile) printProfile(profile, span);
  if (trace) printTrace(trace);
  // Stop in the drawer, timed until the drawer shows the run cancelled.
  const stopped = await page
    .evaluate(
      () =>
        new Promise((resolve) => {
          const drawer = document.querySelector("section[aria-label='Command session']");
          const button = drawer?.querySelector("button[aria-label='Stop command']");
          if (!button) return resolve(null);
          const start = performance.now();
          button.click();
          const look = () => {
            const time = drawer.querySelector(".terminal-time")?.textContent ?? "";
            if (!time.includes("running")) resolve(performance.now() - start);
            else if (performance.now() - start > 15000) resolve(Infinity);
            else requestAnimationFrame(look);
          };
          requestAnimationFrame(look);
        }),
    )
    .catch(() => null);
  console.log(
    `  Stop to the run's end shown in the drawer: ${stopped === null ? "no Stop button" : `${fmt(stopped)} ms`} ` +
      `(goal <= 1000 ms: ${goal(stopped !== null && stopped <= 1000)})`,
  );
  await page.evaluate((id) => window.__TORVANE__.invoke("stop_command", { runId: id }), runId).catch(() => {});
  if (problems.length) console.log(`  page problems: ${problems.join("; ")}`);
  await context.close();
}

if (!existsSync(bridgeProgram)) {
  console.error(`ui_flood: ${bridgeProgram} is missing: build first (cmake --build build)`);
  process.exit(1);
}
const scratch = await mkdtemp(join(tmpdir(), "torvane-ui-flood-"));
const site = await startServer(profiling ? buildReadableSite(join(scratch, "site")) : undefined);
const browser = await launchBrowser();
const bridge = startBridge(join(scratch, "data"));
const relay = await startRelay(bridge);
let failed = false;
try {
  const folder = join(scratch, "code", "flood");
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, "build.sh"), BUILD_SCRIPT);
  await writeFile(join(folder, "numbered.pl"), NUMBERED_SCRIPT);
  await writeFile(join(folder, "steady.pl"), STEADY_SCRIPT);
  await bridge.call("save_project", {
    project: project("flood", "Flood", {
      path: folder,
      commands: scenarios.map((scenario) =>
        preset(scenario.id, { name: scenario.id, command: scenario.command, category: "Custom", icon: "Terminal" }),
      ),
    }),
  });
  for (const scenario of scenarios.filter((each) => only === null || each.id === only)) {
    relay.forget();
    await flood(browser, site, relay, scenario);
  }
} catch (error) {
  failed = true;
  console.error(`ui_flood: ${error.stack ?? error}`);
} finally {
  await bridge.close();
  await relay.close();
  await browser.close();
  await site.close();
  await rm(scratch, { recursive: true, force: true });
}
if (failed) process.exit(1);
