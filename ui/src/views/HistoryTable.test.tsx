import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { fakePageActions, WithPageActions } from "../test_page_actions";
import { run } from "../runs/fixtures";
import { HistoryTable } from "./HistoryTable";
import { fixedClock, PageClockContext } from "../page/page_clock";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | undefined;
let host: HTMLElement;
function render(node: React.ReactNode, actions = fakePageActions()) {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(<WithPageActions actions={actions}>{node}</WithPageActions>));
  return host;
}
afterEach(() => {
  act(() => root?.unmount());
  host.remove();
});

const now = 10_000_000;

describe("HistoryTable", () => {
  it("shows its empty form without runs", () => {
    const page = render(<HistoryTable runs={[]} />);
    expect(page.querySelector(".empty h2")?.textContent).toBe("No runs to show");
    expect(page.textContent).toContain("Run a command to start building your history.");
    expect(page.querySelector("table")).toBeNull();
  });

  it("fills one row per run in the given order, with the trigger, commit and exit or their stand-ins", () => {
    const runs = [
      run("b", {
        projectName: "Atlas",
        name: "Deploy",
        command: "npm run deploy",
        status: "failed",
        exitCode: 2,
        environment: "Production",
        commit: "0123456789abcdef",
        startedAt: now - 120_000,
        endedAt: now - 60_000,
        details: { revision: 1, triggerSource: "schedule" },
      }),
      run("a", { projectName: "Atlas", name: "Build", status: "running", startedAt: now - 5_000 }),
    ];
    const page = render(
      <PageClockContext.Provider value={fixedClock(now)}>
        <HistoryTable runs={runs} />
      </PageClockContext.Provider>,
    );
    // The last column shows no heading; assistive technology reads "Logs".
    const headings = [...page.querySelectorAll("th")].map((th) => th.textContent);
    expect(headings).toEqual(["Project / command", "Status / exit", "Environment", "Trigger / commit", "Duration", "Started", "Logs"]);
    expect(page.querySelector("th:last-child > .visually-hidden")).not.toBeNull();
    const rows = [...page.querySelectorAll("tbody tr")].map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent));
    expect(rows[0].slice(0, 6)).toEqual([
      "Atlas · Deploynpm run deploy",
      "Failed · 2",
      "Production",
      "schedule · 0123456",
      "1m 0s",
      "2m ago",
    ]);
    expect(rows[1].slice(1, 5)).toEqual(["Running · —", "Local", "manual · —", "5s"]);
  });

  it("keeps its rows rows, opening the output on a press of the row or of its logs button", () => {
    const actions = fakePageActions();
    const runs = [run("a"), run("b")];
    const page = render(<HistoryTable runs={runs} />, actions);
    const [first, second] = page.querySelectorAll<HTMLTableRowElement>("tbody tr");
    expect([first.getAttribute("role"), first.hasAttribute("tabindex")]).toEqual([null, false]);
    const logs = first.querySelector<HTMLButtonElement>("button.history-logs")!;
    expect(logs.getAttribute("aria-label")).toBe(`Logs ${runs[0].projectName} · ${runs[0].name}`);
    act(() => second.click());
    act(() => logs.click());
    // One press of the button opens the logs once, not once more through its row.
    expect(actions.showLogs.mock.calls.map(([r]) => r.id)).toEqual(["b", "a"]);
  });
});
