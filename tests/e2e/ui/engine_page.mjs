// A page relayed to a headless bridge over a scratch data folder: every
// command the page invokes is answered by the real engine, and its run
// updates reach the page in order, as the window delivers them.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBridge } from "./bridge_process.mjs";
import { loaded } from "./harness.mjs";

const COMMANDS = [
  "snapshot", "refresh_projects", "load_execution", "search_executions", "detect_project", "scan_projects",
  "suggest_actions", "save_project", "remove_project", "history_retention", "prepare_execution", "run_command",
  "stop_command", "export_execution", "port_owner", "open_project", "open_url",
];

/** A scratch folder with a started bridge; `page(open)` opens the relayed page, `close()` ends both. */
export async function engineSession(prefix) {
  const scratch = await mkdtemp(join(tmpdir(), prefix));
  const bridge = startBridge(join(scratch, "data"));
  // Ids of the runs whose update reported them finished, for `finished`.
  const ended = new Map();
  const waiters = [];
  let page = null;
  const pending = [];
  let delivering = false;
  const deliver = async () => {
    if (delivering || !page) return;
    delivering = true;
    while (pending.length > 0) {
      const json = pending.shift();
      await page.evaluate(([text]) => window.__torvane_deliver__("run-update", text), [json]).catch(() => {});
    }
    delivering = false;
  };
  bridge.onEvent = (json) => {
    const run = JSON.parse(json);
    if (!["queued", "preflighting", "awaiting_confirmation", "starting", "running"].includes(run.status)) {
      ended.set(run.id, run.status);
      for (const waiter of waiters.splice(0)) waiter();
    }
    if (page) {
      pending.push(json);
      deliver();
    }
  };
  const session = {
    scratch,
    bridge,
    /** A project folder under the scratch folder. */
    async folder(name) {
      const path = join(scratch, "code", name);
      await mkdir(path, { recursive: true });
      return path;
    },
    /** Reviews and launches an action through the engine; answers the run's id. */
    async launch(projectId, presetId) {
      const review = await bridge.call("prepare_execution", { projectId, presetId });
      const run = await bridge.call("run_command", { executionId: review.id, confirmation: "run", warnings: true });
      return run.id;
    },
    /** Resolves once the engine has reported the run finished; answers its status. */
    async finished(runId) {
      while (!ended.has(runId)) await new Promise((wake) => waiters.push(wake));
      return ended.get(runId);
    },
    /** Opens the page in desktop mode, relayed to this engine, and waits until it has loaded. */
    async open(open) {
      const replies = Object.fromEntries(COMMANDS.map((name) => [name, (args) => bridge.call(name, args)]));
      const opened = await open({ mode: "desktop", replies });
      page = opened.page;
      await loaded(page);
      return opened;
    },
    async close() {
      await bridge.close();
      await rm(scratch, { recursive: true, force: true });
    },
  };
  return session;
}
