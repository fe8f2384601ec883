// Drives the built interface in Debian's chromium through playwright-core.
//
//   const site = await startServer();            // the built assets on 127.0.0.1
//   const browser = await launchBrowser();       // a fresh profile every launch
//   const session = await openPage(browser, site, { mode: "demo" });
//   const session = await openPage(browser, site, { mode: "desktop", replies });
//   await session.push("run-update", run);       // desktop mode: an event from the native side
//   session.bridge.calls                         // desktop mode: every call the page made
//   await session.screenshot("dashboard");       // build/screenshots/dashboard.png
//   await session.close();                       // fails on console errors, page errors, outside requests
//
// Desktop mode is reached as in the window: an init script defines
// window.__TORVANE__ (invoke, listen, dialog.open) and
// window.__torvane_deliver__ before any page script runs. Each call crosses
// to this process, where it is recorded and answered from `replies`.
import assert from "node:assert/strict";
import { mkdir, readFile, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { extname, join, normalize, resolve, sep } from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

const top = fileURLToPath(new URL("../../../", import.meta.url));
// playwright-core is a dev dependency of the interface, not of the tests.
const { chromium } = createRequire(join(top, "ui", "package.json"))("playwright-core");

/** Where `./dev test` builds the interface for these tests. */
export const distDir = resolve(top, process.env.TORVANE_UI_DIST ?? "build/ui-dist");
export const screenshotDir = join(top, "build", "screenshots");
export const viewport = { width: 1440, height: 940 };

const chromiumPath = process.env.TORVANE_CHROMIUM ?? "/usr/bin/chromium";

const contentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
  ".woff2": "font/woff2",
};

/** Serves `root` on a free loopback port; `url` ends with "/". */
export async function startServer(root = distDir) {
  try {
    await stat(join(root, "index.html"));
  } catch {
    throw new Error(
      `no built interface in ${root}: run ./dev test, or (cd ui && npx vite build --outDir ${root} --emptyOutDir)`,
    );
  }
  const server = createServer(async (request, response) => {
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.writeHead(405).end();
      return;
    }
    let path;
    try {
      path = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const file = normalize(join(root, path === "/" ? "index.html" : path));
    if (!file.startsWith(root + sep)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, {
        "content-type": contentTypes[extname(file)] ?? "application/octet-stream",
        "cache-control": "no-store",
      });
      response.end(request.method === "HEAD" ? undefined : body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((done, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", done);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((done) => server.close(() => done())),
  };
}

export async function launchBrowser() {
  const args = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ];
  // Chromium refuses to start its sandbox as root.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  // Playwright gives every launch its own new temporary profile.
  return chromium.launch({ executablePath: chromiumPath, headless: true, args });
}

function isLoopback(address) {
  let url;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol === "data:" || url.protocol === "blob:") return true;
  return ["127.0.0.1", "localhost", "[::1]"].includes(url.hostname);
}

/** The reply of the fake bridge when a test names none. */
export function emptySnapshot() {
  return {
    projects: [],
    runs: [],
    harborwick: {
      installed: false,
      berthwatchEnabled: false,
      ready: false,
      binaryPath: null,
      detail: "Harborwick is not installed.",
    },
  };
}

// A refresh answers what the snapshot answers (unless a test gives it a
// reply of its own), so the automatic refresh every 30 s never empties the
// page of a test that runs longer.
const SAME_AS_SNAPSHOT = Symbol("the snapshot's reply");

export const defaultReplies = {
  snapshot: () => emptySnapshot(),
  refresh_projects: SAME_AS_SNAPSHOT,
  history_retention: (args) => args.count ?? 500,
};

/** Thrown (or returned through `replies`) to answer a command with an error text. */
export class BridgeError extends Error {}

// Runs in the page before its own scripts: the same object shape as the
// window's runtime, with each call handed to the test process.
function fakeBridgeScript() {
  const relay = window.__torvane_fake_call__;
  const listeners = new Map();
  let nextListener = 1;
  const call = (message) =>
    relay(message).then((reply) => {
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  const invoke = (command, args) => {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(error);
    }
    return call({ kind: "invoke", command: String(command), args: JSON.parse(text ?? "null") });
  };
  const listen = (event, callback) => {
    if (typeof callback !== "function") {
      return Promise.reject(new TypeError("listen needs a callback function"));
    }
    const name = String(event);
    const id = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, callback);
    let live = true;
    const unlisten = () => {
      if (!live) return;
      live = false;
      listeners.get(name)?.delete(id);
      relay({ kind: "unlisten", event: name });
    };
    return call({ kind: "listen", event: name }).then(() => unlisten);
  };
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
  const open = (options) => {
    const given = options == null ? {} : options;
    return call({
      kind: "open",
      options: {
        directory: given.directory === true,
        multiple: given.multiple === true,
        title: typeof given.title === "string" ? given.title : "",
        defaultPath: typeof given.defaultPath === "string" ? given.defaultPath : "",
      },
    });
  };
  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__torvane_deliver__", fixed(deliver));
  Object.defineProperty(
    window,
    "__TORVANE__",
    fixed(Object.freeze({ invoke, listen, dialog: Object.freeze({ open }) })),
  );
}

/**
 * The test side of the fake bridge. `replies` maps a command name (and
 * "dialog.open") to a value or to a function (args, bridge) => value, which
 * may be async; throwing a BridgeError or a string answers that error text.
 * A command without a reply answers an error and is recorded as such.
 */
export function fakeBridge(replies = {}) {
  const table = { ...defaultReplies, ...replies };
  const bridge = {
    /** Every message in arrival order: {kind, command, args} or {kind, event} or {kind, options}. */
    calls: [],
    /** Commands the page invoked that had no reply. */
    unanswered: [],
    /** The argument objects of every invoke of `command`. */
    invocations(command) {
      return bridge.calls.filter((c) => c.kind === "invoke" && c.command === command).map((c) => c.args);
    },
    /** Replaces or adds replies while the page runs. */
    reply(more) {
      Object.assign(table, more);
    },
    async handle(message) {
      bridge.calls.push(message);
      if (message.kind === "listen" || message.kind === "unlisten") return { ok: true, value: null };
      const name = message.kind === "open" ? "dialog.open" : message.command;
      if (message.kind === "open" && !(name in table)) return { ok: true, value: null };
      if (!(name in table)) {
        bridge.unanswered.push(name);
        return { ok: false, error: `no canned reply for ${name}` };
      }
      const answer = table[name] === SAME_AS_SNAPSHOT ? table.snapshot : table[name];
      try {
        const value =
          typeof answer === "function"
            ? await answer(message.kind === "open" ? message.options : message.args, bridge)
            : answer;
        return { ok: true, value: value === undefined ? null : structuredClone(value) };
      } catch (error) {
        return { ok: false, error: error instanceof Error ? error.message : String(error) };
      }
    },
  };
  return bridge;
}

/**
 * Opens the interface in a new context of `browser` (its own storage), at
 * 1440 × 940. In desktop mode `replies` feed the fake bridge (see fakeBridge).
 */
export async function openPage(browser, site, { mode = "demo", replies = {}, path = "", platform } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  // Another machine's browser, as far as the page asks: its platform string
  // and its client hints.
  if (platform !== undefined) {
    await context.addInitScript(({ name, hint }) => {
      Object.defineProperty(Navigator.prototype, "platform", { get: () => name });
      Object.defineProperty(Navigator.prototype, "userAgentData", { get: () => ({ platform: hint }) });
    }, platform);
  }
  // Playwright's 30 s per action is too short when the machine is shared
  // with builds; a real fault still fails, only later.
  context.setDefaultTimeout(90_000);
  const problems = [];
  await context.route("**/*", (route) => {
    const address = route.request().url();
    if (isLoopback(address)) return route.continue();
    problems.push(`request to a non-loopback address: ${address}`);
    return route.abort("blockedbyclient");
  });

  let bridge;
  if (mode === "desktop") {
    bridge = fakeBridge(replies);
    await context.exposeFunction("__torvane_fake_call__", (message) => bridge.handle(message));
    await context.addInitScript(fakeBridgeScript);
  } else if (mode !== "demo") {
    throw new Error(`unknown mode ${mode}`);
  }

  const page = await context.newPage();
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console error: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.stack ?? error.message}`));
  await page.goto(new URL(path, site.url).href, { waitUntil: "load" });

  return {
    page,
    context,
    bridge,
    problems,
    /** Delivers an event as the native side pushes one. */
    async push(event, payload) {
      await page.evaluate(
        ([name, json]) => window.__torvane_deliver__(name, json),
        [event, JSON.stringify(payload)],
      );
    },
    /** Saves build/screenshots/<name>.png; returns its path. */
    async screenshot(name) {
      await mkdir(screenshotDir, { recursive: true });
      const file = join(screenshotDir, `${name}.png`);
      await page.screenshot({ path: file });
      return file;
    },
    /** Fails when the page logged an error, threw, or reached outside this machine. */
    assertClean() {
      assert.deepEqual(problems, [], "the page had problems");
    },
    async close() {
      await context.close();
      assert.deepEqual(problems, [], "the page had problems");
    },
  };
}

/**
 * Starts the server and chromium once for the enclosing describe and closes
 * them after it; returns openPage bound to the two.
 */
export function browserSuite() {
  let site;
  let browser;
  before(async () => {
    site = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await site?.close();
  });
  return (options) => openPage(browser, site, options);
}

/** Waits until the page has its frame and has finished loading its data. */
export async function loaded(page) {
  await page.locator(".statusbar").waitFor();
  await page.locator(".loading-state").waitFor({ state: "detached" });
}

/**
 * Polls `condition` until it holds, then fails naming `what`. The minute is
 * only a bound that catches a state that never comes, on a loaded machine too.
 */
export async function until(condition, what, limitMs = 60_000) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    if (await condition()) return;
    await new Promise((done) => setTimeout(done, 50));
  }
  if (await condition()) return;
  assert.fail(`waited ${limitMs / 1000} s for ${what}; it never came`);
}
