// Lighthouse's accessibility audit of the browser demo in Debian's chromium:
// the page as it loads (The Wendle, the drawer the demo opens at start),
// then Runs, Deployments, the drawer unfolded and the command palette, each
// audited where it stands. Prints each step's score with its ratio to the
// goal (0.95) and the audits that failed; colour contrast is the palette's
// own and is expected among them. Lighthouse is installed into
// bench/ui_accessibility/ on first use from its lock file (it downloads no
// browser: it drives /usr/bin/chromium). Run after `./dev test` (or any
// build of the interface into build/ui-dist, or the folder TORVANE_UI_DIST
// names):
//   node bench/ui_accessibility.mjs
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startServer } from "../tests/e2e/ui/harness.mjs";

const kGoal = 0.95;
const kViewport = { width: 1440, height: 940 };
const here = fileURLToPath(new URL("./ui_accessibility/", import.meta.url));
const chromiumPath = process.env.TORVANE_CHROMIUM ?? "/usr/bin/chromium";

if (!existsSync(join(here, "node_modules", "lighthouse"))) {
  execFileSync("npm", ["ci", "--no-audit", "--no-fund"], { cwd: here, stdio: "inherit" });
}
const requireHere = createRequire(join(here, "package.json"));
const { startFlow } = await import(requireHere.resolve("lighthouse"));
const puppeteer = (await import(requireHere.resolve("puppeteer-core"))).default;

const config = {
  extends: "lighthouse:default",
  settings: {
    onlyCategories: ["accessibility"],
    formFactor: "desktop",
    screenEmulation: { mobile: false, ...kViewport, deviceScaleFactor: 1, disabled: false },
  },
};

const site = await startServer();
const browser = await puppeteer.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ["--no-sandbox", "--no-first-run"],
  defaultViewport: kViewport,
});
let failed = false;
try {
  const page = await browser.newPage();
  // Nothing leaves the machine: every request off the loopback is refused.
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    const { hostname } = new URL(request.url());
    if (["127.0.0.1", "localhost"].includes(hostname) || request.url().startsWith("data:")) request.continue();
    else request.abort();
  });
  const flow = await startFlow(page, { config });
  const clickNav = async (label) => {
    await page.evaluate((label) => {
      const item = [...document.querySelectorAll("aside.sidebar .nav-item")].find((button) => button.textContent.startsWith(label));
      item.click();
    }, label);
    await page.waitForFunction((label) => document.querySelector(".page-heading h1")?.textContent.startsWith(label), {}, label);
  };

  await flow.navigate(site.url, { name: "The Wendle as the demo loads" });
  await page.waitForSelector(".project-card");
  await clickNav("Runs");
  await flow.snapshot({ name: "Runs" });
  await clickNav("Deployments");
  await flow.snapshot({ name: "Deployments" });
  // Folded when the demo opened it at start.
  const unfold = ".terminal-tools button[aria-label='Expand terminal']";
  if (await page.$(unfold)) await page.click(unfold);
  await page.waitForSelector(".terminal-output");
  await flow.snapshot({ name: "the drawer unfolded" });
  await page.click("button[aria-label='Open command center']");
  await page.waitForSelector("[role=dialog] .palette-results");
  await flow.snapshot({ name: "the command palette" });

  const result = await flow.createFlowResult();
  for (const step of result.steps) {
    const lhr = step.lhr;
    const score = lhr.categories.accessibility.score;
    const failures = lhr.categories.accessibility.auditRefs
      .map((ref) => lhr.audits[ref.id])
      .filter((audit) => audit.score !== null && audit.score < 1 && audit.scoreDisplayMode !== "notApplicable")
      .map((audit) => `${audit.id} (${audit.details?.items?.length ?? 0} nodes)`);
    const audited = lhr.categories.accessibility.auditRefs.filter(
      (ref) => lhr.audits[ref.id].scoreDisplayMode !== "notApplicable",
    ).length;
    if (score < kGoal) failed = true;
    console.log(
      `${step.name}: accessibility ${score.toFixed(2)} (goal ${kGoal}, ratio ${(score / kGoal).toFixed(3)}); ` +
        `${audited} audits applied; failed: ${failures.join(", ") || "none"}`,
    );
  }
} finally {
  await browser.close();
  await site.close();
}
if (failed) process.exitCode = 1;
