// A torvane-bridge process (build/torvane-bridge, or the one TORVANE_BRIDGE
// names) over a scratch data folder, for the tests and benchmarks that relay
// a page to the real engine: commands as promises of their values (a failed
// command rejects with its text), run updates to `onEvent` as JSON text.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const top = fileURLToPath(new URL("../../../", import.meta.url));
export const bridgeProgram = process.env.TORVANE_BRIDGE ?? join(top, "build", "torvane-bridge");
const EVENT_PREFIX = '{"event":"run-update","payload":';

export function startBridge(dataDir) {
  const child = spawn(bridgeProgram, ["--data-dir", dataDir], { stdio: ["pipe", "pipe", "inherit"] });
  const pending = new Map();
  let nextId = 1;
  const bridge = {
    onEvent: () => {},
    call(command, args = {}) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, (reply) => (reply.ok ? resolve(reply.value) : reject(new Error(reply.error))));
        child.stdin.write(`${JSON.stringify({ id, command, args })}\n`);
      });
    },
    close() {
      child.stdin.end();
      return new Promise((done) => child.once("exit", done));
    },
  };
  createInterface({ input: child.stdout, crlfDelay: Infinity }).on("line", (line) => {
    if (line.startsWith(EVENT_PREFIX)) return bridge.onEvent(line.slice(EVENT_PREFIX.length, -1));
    const reply = JSON.parse(line);
    pending.get(reply.id)?.(reply);
    pending.delete(reply.id);
  });
  return bridge;
}
