// The page's main-thread time per view switch in chromium, over a workspace
// of 50 projects and 500 stored runs answered by the fake desktop bridge:
// from the click on a navigation button (or a project card) to the second
// animation frame after it, measured inside the page. Prints medians of
// several rounds per target. Run after `./dev test` (or any build of the
// interface into build/ui-dist): node bench/ui_views.mjs
import { emptySnapshot, launchBrowser, loaded, openPage, startServer } from "../tests/e2e/ui/harness.mjs";
import { preset, project, run } from "../tests/e2e/ui/records.mjs";

const kProjects = 50;
const kRuns = 500;
const kRounds = 7;

function workspace() {
  const projects = Array.from({ length: kProjects }, (_, i) =>
    project(`p${i}`, `Project ${String(i).padStart(2, "0")}`, {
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
  const runs = Array.from({ length: kRuns }, (_, i) => {
    const owner = projects[i % kProjects];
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

// Clicks the first element matching `selector` (with `text`) and resolves
// with the time to the second animation frame after the click.
function timedClick([selector, text]) {
  const target = [...document.querySelectorAll(selector)].find((element) =>
    element.textContent.includes(text),
  );
  if (!target) throw new Error(`no ${selector} with ${text}`);
  const start = performance.now();
  target.click();
  return new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start))),
  );
}

const site = await startServer();
const browser = await launchBrowser();
try {
  const snapshot = workspace();
  const session = await openPage(browser, site, {
    mode: "desktop",
    replies: { snapshot: () => snapshot, refresh_projects: () => snapshot, suggest_actions: () => [] },
  });
  const { page } = session;
  await loaded(page);
  const views = ["Dashboard", "Projects", "Runs", "Deployments", "Activity", "Settings", "The Wendle"];
  const figures = new Map();
  for (let round = 0; round < kRounds; round++) {
    for (const view of views) {
      const took = await page.evaluate(timedClick, [".sidebar .nav-item", view]);
      figures.set(view, [...(figures.get(view) ?? []), took]);
    }
    const took = await page.evaluate(timedClick, [".project-card .project-name", "Project 07"]);
    figures.set("project page", [...(figures.get("project page") ?? []), took]);
    await page.locator(".back-link").click();
  }
  console.log(`ui_views: ${kProjects} projects, ${kRuns} runs; click to second frame, median of ${kRounds} (goal under 50 ms)`);
  for (const [target, values] of figures) {
    console.log(`  ${target.padEnd(14)} ${median(values).toFixed(1)} ms  (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})`);
  }
  await session.close();
} finally {
  await browser.close();
  await site.close();
}
