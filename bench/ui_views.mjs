// The page's main-thread time per view switch in chromium, for two
// workspaces answered by the fake desktop bridge: 50 projects with 500
// stored runs, and 5,000 projects with 2,000 runs (the snapshot hands the
// page all of them; the page keeps its own bound). Each figure runs from the
// click on a navigation button (or a project card), or from one letter typed
// into a search field, to the second animation frame after it, measured
// inside the page; printed as the median of several rounds per target, with
// its ratio to the goal and to an idle frame measured the same way in the
// same run. Run after `./dev test` (or any build of the interface into
// build/ui-dist, or the folder TORVANE_UI_DIST names):
//   node bench/ui_views.mjs [small|large]
import { emptySnapshot, launchBrowser, loaded, openPage, startServer } from "../tests/e2e/ui/harness.mjs";
import { preset, project, run } from "../tests/e2e/ui/records.mjs";

const kSizes = [
  { name: "small", projects: 50, runs: 500, goalMs: 50 },
  { name: "large", projects: 5000, runs: 2000, goalMs: 100 },
];
const kRounds = 7;
// The project whose page is opened from its card; far enough down that it
// is not the first card drawn.
const kOpened = 7;

const projectName = (index, count) => `Project ${String(index).padStart(String(count - 1).length, "0")}`;

function workspace({ projects: projectCount, runs: runCount }) {
  const projects = Array.from({ length: projectCount }, (_, i) =>
    project(`p${i}`, projectName(i, projectCount), {
      group: `Group ${i % 5}`,
      commands: [
        preset(`p${i}-dev`, { name: "Dev", category: "Development" }),
        preset(`p${i}-build`, { name: "Build", category: "Build", sortOrder: 1 }),
        preset(`p${i}-deploy`, { name: "Deploy", category: "Deploy", sortOrder: 2 }),
      ],
    }),
  );
  const now = Date.now();
  const statuses = ["success", "failed", "cancelled", "timed_out", "success"];
  const runs = Array.from({ length: runCount }, (_, i) => {
    const owner = projects[i % projectCount];
    const action = owner.commands[i % 3];
    return run(`r${i}`, {
      projectId: owner.id,
      projectName: owner.name,
      presetId: action.id,
      name: action.name,
      category: action.category,
      command: action.command,
      status: statuses[i % statuses.length],
      startedAt: now - (i + 1) * 60_000,
      output: `line of output ${i}\n`.repeat(20),
    });
  });
  return { ...emptySnapshot(), projects, runs };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Inside the page: resolves with the time from now to the second animation
// frame after `act` ran.
function timed(act) {
  const start = performance.now();
  act();
  return new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start))),
  );
}

// Clicks the first element matching `selector` whose text includes `text`.
function timedClick([selector, text]) {
  const target = [...document.querySelectorAll(selector)].find((element) =>
    element.textContent.includes(text),
  );
  if (!target) throw new Error(`no ${selector} with ${text}`);
  return window.__bench_timed(() => target.click());
}

// Types one more letter into the field with that accessible name, as a
// keystroke does: the value set through the native setter, then an input event.
function timedType([label, letter]) {
  const field = document.querySelector(`input[aria-label="${label}"]`);
  if (!field) throw new Error(`no field ${label}`);
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  return window.__bench_timed(() => {
    setter.call(field, field.value + letter);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const idleFrame = () => window.__bench_timed(() => {});

async function measure(browser, site, size) {
  const snapshot = workspace(size);
  const session = await openPage(browser, site, {
    mode: "desktop",
    replies: {
      snapshot: () => snapshot,
      refresh_projects: () => snapshot,
      suggest_actions: () => [],
      search_executions: () => [],
    },
  });
  const { page } = session;
  await loaded(page);
  await page.evaluate(`window.__bench_timed = ${timed.toString()}`);
  const views = ["Dashboard", "Projects", "Runs", "Deployments", "Activity", "Settings", "The Wendle"];
  const figures = new Map();
  const record = (target, took) => figures.set(target, [...(figures.get(target) ?? []), took]);
  const click = (target, selector, text) => page.evaluate(timedClick, [selector, text]).then((took) => record(target, took));
  const type = (target, label, letter) => page.evaluate(timedType, [label, letter]).then((took) => record(target, took));
  // By the attribute: matching accessible names over thousands of cards is slow.
  const clear = (label) => page.locator(`input[aria-label="${label}"]`).fill("");

  for (let round = 0; round < kRounds; round++) {
    record("idle frame", await page.evaluate(idleFrame));
    for (const view of views) await click(view, ".sidebar .nav-item", view);
    await click("project page", ".project-card .project-name", projectName(kOpened, size.projects));
    await page.locator(".back-link").click();

    await click("Projects", ".sidebar .nav-item", "Projects");
    await type("search projects", "Search projects", "p");
    await type("search projects", "Search projects", "r");
    await clear("Search projects");
    await click("Runs", ".sidebar .nav-item", "Runs");
    await type("search history", "Search history", "b");
    await type("search history", "Search history", "u");
    await clear("Search history");
    await click("The Wendle", ".sidebar .nav-item", "The Wendle");
  }
  await session.close();

  const idle = median(figures.get("idle frame"));
  console.log(
    `ui_views: ${size.projects} projects, ${size.runs} runs; to the second frame, median of ${kRounds} rounds ` +
      `(goal under ${size.goalMs} ms; idle frame ${idle.toFixed(1)} ms)`,
  );
  for (const [target, values] of figures) {
    if (target === "idle frame") continue;
    const took = median(values);
    console.log(
      `  ${target.padEnd(16)} ${took.toFixed(1).padStart(7)} ms  ${(took / size.goalMs).toFixed(2)} of goal, ` +
        `${(took / idle).toFixed(1)}x idle  (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})`,
    );
  }
}

const chosen = process.argv[2];
const sizes = chosen ? kSizes.filter((size) => size.name === chosen) : kSizes;
if (sizes.length === 0) throw new Error(`unknown size ${chosen}: small or large`);

const site = await startServer();
const browser = await launchBrowser();
try {
  for (const size of sizes) await measure(browser, site, size);
} finally {
  await browser.close();
  await site.close();
}
