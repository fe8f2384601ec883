// The built interface loads in a real browser in both modes, cleanly.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { BridgeError, browserSuite, until } from "./harness.mjs";

describe("the interface in chromium", () => {
  const open = browserSuite();

  it("opens as the browser demo without a bridge", async () => {
    const session = await open({ mode: "demo" });
    await session.page.locator("#root > *").first().waitFor();
    assert.equal(await session.page.evaluate(() => "__TORVANE__" in window), false);
    await session.screenshot("smoke-demo");
    await session.close();
  });

  it("opens in desktop mode and asks the fake bridge for a snapshot", async () => {
    const session = await open({ mode: "desktop" });
    await session.page.locator("#root > *").first().waitFor();
    await session.page.waitForFunction(() => document.readyState === "complete");
    // The snapshot is asked for once the page has started.
    await until(() => session.bridge.invocations("snapshot").length > 0, "the snapshot request");
    assert.deepEqual(session.bridge.invocations("snapshot")[0], {});
    await session.screenshot("smoke-desktop");
    await session.close();
  });

  it("has a fake bridge that answers, refuses with the error text and pushes events", async () => {
    const session = await open({
      mode: "desktop",
      replies: {
        remove_project: () => {
          throw new BridgeError("Project not registered");
        },
        "dialog.open": "/home/dev/quillmere",
      },
    });
    const seen = await session.page.evaluate(async () => {
      const bridge = window.__TORVANE__;
      const events = [];
      const unlisten = await bridge.listen("probe", (event) => events.push(event.payload));
      window.__seen = events;
      const retention = await bridge.invoke("history_retention", { count: 1000, skipped: undefined });
      const refusal = await bridge.invoke("remove_project", { projectId: "p1" }).catch((error) => error);
      const picked = await bridge.dialog.open({ directory: true, title: "Choose a project folder" });
      return { retention, refusal, picked, unlisten: typeof unlisten };
    });
    assert.deepEqual(seen, {
      retention: 1000,
      refusal: "Project not registered",
      picked: "/home/dev/quillmere",
      unlisten: "function",
    });
    assert.deepEqual(session.bridge.invocations("history_retention").at(-1), { count: 1000 });
    await session.push("probe", { id: "r1", status: "running" });
    assert.deepEqual(await session.page.evaluate(() => window.__seen), [{ id: "r1", status: "running" }]);
    await session.close();
  });

  it("counts a request that leaves this machine as a failure", async () => {
    const session = await open({ mode: "demo" });
    await session.page.evaluate(() => fetch("http://192.0.2.1/collect").catch(() => {}));
    assert.match(session.problems.join("\n"), /non-loopback address: http:\/\/192\.0\.2\.1\/collect/);
    session.problems.length = 0;
    await session.context.close();
  });
});
