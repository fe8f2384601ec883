// `./dev demo PORT` as the README gives it: two demos of one checkout, on
// two ports, build and serve side by side, each its own interface, and each
// stops cleanly on Ctrl+C.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { rm } from "node:fs/promises";
import { createServer } from "node:net";
import { it } from "node:test";
import { fileURLToPath } from "node:url";

const top = fileURLToPath(new URL("../../../", import.meta.url));

async function freePort() {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

// Vite colours its output wherever a CI variable is set, even into a pipe,
// and then the port inside the address is wrapped in escape codes.
const plain = (text) => text.replace(/\x1b\[[0-9;]*m/g, "");

// A generous bound on a demo's build and start, which only catches a hang.
const startLimitMs = 240_000;

// Starts `./dev demo PORT` in a process group of its own and resolves once
// Vite prints the address it listens on; rejects if the demo ends first or
// never says it listens, with what it printed.
function startDemo(port) {
  const child = spawn("./dev", ["demo", String(port)], { cwd: top, detached: true, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const listening = new Promise((resolve, reject) => {
    const seen = (chunk) => {
      output += chunk;
      const text = plain(output);
      if (text.includes(`http://127.0.0.1:${port}/`) && /Local:/.test(text)) resolve();
    };
    child.stdout.on("data", seen);
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("exit", (code, signal) =>
      reject(new Error(`./dev demo ${port} ended (${code ?? signal}) before serving:\n${output}`)),
    );
    const limit = setTimeout(
      () => reject(new Error(`./dev demo ${port} did not say it listens within ${startLimitMs} ms; it printed:\n${output}`)),
      startLimitMs,
    );
    limit.unref();
  });
  const ended = once(child, "exit");
  return {
    listening,
    output: () => output,
    // Ctrl+C, as a person stops it; a demo still there after a generous
    // bound is killed, so that a failing test never leaves a server behind.
    // Resolves to whether Ctrl+C alone ended it.
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return true;
      process.kill(-child.pid, "SIGINT");
      let killed = false;
      const late = setTimeout(() => {
        killed = true;
        process.kill(-child.pid, "SIGKILL");
      }, 30_000);
      await ended;
      clearTimeout(late);
      return !killed;
    },
  };
}

it("serves two demos of one checkout on two ports at once", { timeout: 600_000 }, async () => {
  const first = await freePort();
  let second = await freePort();
  while (second === first) second = await freePort();
  const demos = [startDemo(first), startDemo(second)];
  try {
    await Promise.all(demos.map((demo) => demo.listening));
    for (const port of [first, second]) {
      const page = await fetch(`http://127.0.0.1:${port}/`);
      assert.equal(page.status, 200, `port ${port}`);
      const html = await page.text();
      assert.match(html, /<div id="root">/, `port ${port} serves the interface`);
      const script = /src="(\/[^"]+\.js)"/.exec(html)?.[1];
      assert.ok(script, `port ${port}: the page names its script`);
      assert.equal((await fetch(`http://127.0.0.1:${port}${script}`)).status, 200, `port ${port}: ${script}`);
    }
    for (const demo of demos) assert.doesNotMatch(plain(demo.output()), /Found another Vite/);
    assert.deepEqual(await Promise.all(demos.map((demo) => demo.stop())), [true, true], "Ctrl+C ends both demos");
  } finally {
    await Promise.all(demos.map((demo) => demo.stop()));
    // Each port's site and cache, which `./dev demo` keeps for its next start.
    await Promise.all([first, second].map((port) => rm(`${top}build/demo-${port}`, { recursive: true, force: true })));
  }
});
