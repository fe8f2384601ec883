// The interface's one script module as the executable embeds it: built from
// ui/ into a scratch folder and compressed with Brotli at quality 11 and
// window 22 (tools/embed/embed.cpp), printed in bytes and as a ratio of its
// budget. A ratio above 1 means the embedded script outgrew its budget.
//   node bench/ui_script_size.mjs
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";

const kBudgetBytes = 101_520;
const ui = join(dirname(fileURLToPath(import.meta.url)), "..", "ui");
const out = mkdtempSync(join(tmpdir(), "torvane-ui-size-"));

try {
  try {
    execFileSync("npx", ["vite", "build", "--outDir", out, "--emptyOutDir", "--logLevel", "warn"], {
      cwd: ui,
      stdio: ["ignore", "inherit", "inherit"],
    });
  } catch (error) {
    throw new Error(`the interface build failed: ${error.message}`);
  }
  const scripts = readdirSync(join(out, "assets")).filter((name) => name.endsWith(".js"));
  if (scripts.length !== 1) throw new Error(`expected one script module, the build wrote ${scripts.length}`);
  const script = readFileSync(join(out, "assets", scripts[0]));
  const compressed = brotliCompressSync(script, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 22 },
  }).length;
  console.log(
    `ui script: ${script.length} bytes, ${compressed} compressed; ` +
      `${(compressed / kBudgetBytes).toFixed(3)} of the ${kBudgetBytes}-byte budget`,
  );
} catch (error) {
  console.error(`ui_script_size: ${error.message}`);
  process.exitCode = 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
