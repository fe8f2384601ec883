// The output drawer in chromium, in desktop mode: it follows a run's output
// as the fake bridge pushes "run-update" events, cleaned and coloured, keeps
// to the end of the output until the user scrolls up, shows the run's end,
// and exports through export_execution.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { browserSuite, emptySnapshot, until } from "./harness.mjs";
import { project, run } from "./records.mjs";

const atlas = project("p1", "Atlas Web", { path: "/home/dev/atlas", group: "" });

function build(revision, fields = {}) {
  return run("r1", {
    projectName: "Atlas Web",
    cwd: "/home/dev/atlas",
    startedAt: Date.now() - 5000,
    status: "running",
    pid: 4242,
    details: { revision },
    ...fields,
  });
}

describe("the output drawer in chromium", () => {
  const open = browserSuite();

  it("follows a run's output live and exports it through export_execution", async () => {
    const session = await open({
      mode: "desktop",
      replies: {
        snapshot: () => ({ ...emptySnapshot(), projects: [atlas], runs: [build(1, { output: "starting\n" })] }),
        export_execution: () => "/home/dev/torvane-r1.log",
      },
    });
    const { page } = session;
    // A scrolling output block of a fixed height, so following can be seen.
    await page.addStyleTag({ content: ".terminal-output { display: block; height: 200px; overflow: auto; }" });
    await page.getByRole("button", { name: "Terminal", exact: true }).click();
    const drawer = page.getByRole("region", { name: "Command session" });
    const output = drawer.getByLabel("Execution output");
    await output.getByText("starting").waitFor();

    await session.push(
      "run-update",
      build(2, { output: "starting\n\x1b]0;build\x07\x1b[32mcompiled\x1b[0m 12 modules\n50%\r75%\r100%\n" }),
    );
    await output.getByText("100%").waitFor();
    assert.equal(await output.locator(".ansi-2").textContent(), "compiled");
    assert.equal(await drawer.getByText(/^\d+ lines/).textContent(), "4 lines");
    assert.equal(await output.locator(".terminal-cursor").count(), 1);

    const many = Array.from({ length: 2999 }, (_, i) => `line ${i + 1}`).join("\n");
    await session.push("run-update", build(3, { output: `${many}\n` }));
    await drawer.getByText("3000 lines · showing last 2,000").waitFor();
    const gap = () => output.evaluate((block) => block.scrollHeight - block.scrollTop - block.clientHeight);
    assert.ok((await gap()) < 40, "the output keeps to its end");

    // Scrolled up, the output shows the first of the 2,000 lines (the rows
    // in sight are drawn), and stays where the user is while more arrives.
    await output.evaluate((block) => {
      block.scrollTop = 0;
      block.dispatchEvent(new Event("scroll"));
    });
    await until(
      async () => (await output.locator(".line-number").first().textContent()) === "1001",
      "the first shown line at the top",
    );
    await session.push("run-update", build(4, { output: `${many}\nline 3000\n` }));
    await drawer.getByText("3001 lines · showing last 2,000").waitFor();
    assert.equal(await output.evaluate((block) => block.scrollTop), 0);

    await session.push(
      "run-update",
      build(5, { output: `${many}\nline 3000\ndone\n`, status: "success", endedAt: Date.now(), exitCode: 0 }),
    );
    await drawer.getByText(/· Succeeded · exit 0$/).waitFor();
    assert.equal(await output.locator(".terminal-cursor").count(), 0);
    assert.equal(await drawer.getByRole("button", { name: "Stop command" }).count(), 0);

    await drawer.getByRole("button", { name: "Export sanitized log" }).click();
    await until(() => session.bridge.invocations("export_execution").length > 0, "the export request");
    assert.deepEqual(session.bridge.invocations("export_execution"), [{ runId: "r1" }]);
    assert.equal(await drawer.locator(".log-notice").count(), 0);
    await session.screenshot("drawer-desktop");
    await session.close();
  });

  it("follows to the end past a line of a few hundred KiB", async () => {
    const session = await open({
      mode: "desktop",
      replies: { snapshot: () => ({ ...emptySnapshot(), projects: [atlas], runs: [build(1, { output: "starting\n" })] }) },
    });
    const { page } = session;
    await page.getByRole("button", { name: "Terminal", exact: true }).click();
    const drawer = page.getByRole("region", { name: "Command session" });
    const output = drawer.getByLabel("Execution output");
    await output.getByText("starting").waitFor();

    const long = "minified ".repeat(40_000);
    // The end of the output, seen within the block's visible part.
    const endShown = (text) =>
      output.evaluate((block, last) => {
        const row = Array.from(block.children).findLast((child) => child.textContent.includes(last));
        if (!row) return false;
        const seen = block.getBoundingClientRect();
        const box = row.getBoundingClientRect();
        const gap = block.scrollHeight - block.scrollTop - block.clientHeight;
        return gap < 40 && box.bottom <= seen.bottom + 1 && box.bottom > seen.top;
      }, text);

    let output_ = `starting\n${long}\nafter the long line\n`;
    await session.push("run-update", build(2, { output: output_ }));
    await drawer.getByText("4 lines").waitFor();
    await until(() => endShown("after the long line"), "the end after the long line in sight");

    output_ += `${long}\n${long}\nthe very end\n`;
    await session.push("run-update", build(3, { output: output_ }));
    await drawer.getByText("7 lines").waitFor();
    await until(() => endShown("the very end"), "the end after two more long lines in sight");
    assert.equal(await drawer.getByRole("button", { name: "Pause scrolling" }).getAttribute("aria-pressed"), "true");
    await session.close();
  });
});
