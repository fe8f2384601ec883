// Cleaning and colouring of a run's output, as the output drawer does it on
// every push: cleanOutput over the whole retained output, split into lines,
// then colorSpans over its lines. Realistic build output (colours, progress bars redrawn
// with carriage returns, window titles, hyperlinks, long lines) of 256 KiB,
// 1 MiB and 4 MiB; prints medians and the ratio to the 1 MiB time, which
// stays near the ratio of the sizes when the time is linear.
//
//   node bench/ui_output.mjs [--runs N]
//
// The interface's TypeScript is bundled in memory with rolldown (installed
// with the interface's packages), so nothing is fetched or written.
import { createRequire } from "node:module";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const top = fileURLToPath(new URL("../", import.meta.url));
const require = createRequire(join(top, "ui", "package.json"));
const { build } = await import(require.resolve("rolldown"));

const bundle = await build({
  input: join(top, "ui", "src", "text", "index.ts"),
  write: false,
  logLevel: "silent",
  output: { format: "esm" },
});
const code = bundle.output[0].code;
const { cleanOutput, cleanOutputLines, colorSpans } = await import(
  `data:text/javascript;base64,${Buffer.from(code).toString("base64")}`
);

const runsArgument = process.argv.indexOf("--runs");
const runs = runsArgument > 0 ? Number(process.argv[runsArgument + 1]) : 21;

const E = "\x1b";
function buildOutput(size) {
  const parts = [];
  let length = 0;
  const add = (text) => {
    parts.push(text);
    length += text.length;
  };
  for (let block = 0; length < size; block++) {
    add(`${E}]0;npm run build — step ${block}\x07`);
    add(`${E}[1m> torvane-ui@0.1.0 build${E}[22m\n`);
    for (let file = 0; file < 40; file++) {
      add(`${E}[32m✓${E}[39m src/components/Widget${block}_${file}.tsx ${E}[2m(${file * 3 + 1} ms)${E}[22m\n`);
    }
    for (let frame = 0; frame <= 50; frame++) {
      const done = Math.round((frame / 50) * 30);
      add(`\r${E}[2K[${"=".repeat(done)}>${" ".repeat(30 - done)}] ${frame * 2}% building modules ${frame * 37}/1850`);
    }
    add("\n");
    add(`[stderr] ${E}[33mwarning${E}[39m: unused variable \`value\` at ${E}]8;;file:///code/src/a${block}.rs${E}\\src/a${block}.rs:12:5${E}]8;;${E}\\\r\n`);
    add(`${E}[38;5;208mdist/assets/index-${block}.js${E}[0m  ${E}[1m${(block * 7919) % 900} kB${E}[22m\n`);
    if (block % 4 === 0) add(`${E}[36m${"x=function(a){return a+1};".repeat(320)}${E}[0m\n`);
    if (block % 9 === 0) add(`[stderr] ${E}[31merror${E}[0m[E0425]: cannot find value \`x\` in this scope\n`);
  }
  return parts.join("").slice(0, size);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Wall time and this process's processor time (the machine may be shared).
function measure(fn) {
  for (let i = 0; i < 3; i++) fn();
  const wall = [];
  const processor = [];
  for (let i = 0; i < runs; i++) {
    const usage = process.cpuUsage();
    const start = performance.now();
    fn();
    wall.push(performance.now() - start);
    const used = process.cpuUsage(usage);
    processor.push((used.user + used.system) / 1000);
  }
  return { wall: median(wall), processor: median(processor) };
}

const sizes = [
  ["256 KiB", 256 << 10],
  ["1 MiB", 1 << 20],
  ["4 MiB", 4 << 20],
];

let sink = 0;
const results = [];
for (const [label, size] of sizes) {
  const output = buildOutput(size);
  const lines = cleanOutputLines(output);
  results.push({
    label,
    lines: lines.length,
    // The cleaned text as one flat string (reading a character flattens it).
    clean: measure(() => {
      sink += cleanOutput(output).charCodeAt(0);
    }),
    colour: measure(() => {
      for (const line of lines) sink += colorSpans(line).length;
    }),
    // Every line cleaned and coloured.
    both: measure(() => {
      for (const line of cleanOutputLines(output)) sink += colorSpans(line).length;
    }),
    // What the drawer draws: every line cleaned, the last 2,000 coloured.
    drawer: measure(() => {
      for (const line of cleanOutputLines(output).slice(-2000)) sink += colorSpans(line).length;
    }),
  });
}
if (sink === -1) console.log(sink);

const base = results.find((r) => r.label === "1 MiB");
const ms = (value) => value.toFixed(2).padStart(7);
const cell = (m) => `${ms(m.wall)} ${ms(m.processor)}`;
console.log(`ui_output: medians of ${runs} runs, wall and processor ms`);
console.log("size        lines     cleanOutput        colorSpans         both (x 1 MiB)            drawer path");
for (const r of results) {
  console.log(
    `${r.label.padEnd(9)} ${String(r.lines).padStart(7)}   ${cell(r.clean)}   ${cell(r.colour)}   ${cell(r.both)} (${(r.both.wall / base.both.wall).toFixed(2)})   ${cell(r.drawer)}`,
  );
}
console.log("goal: both under 20 ms for 1 MiB, growing with the size (x 0.25 and x 4)");
