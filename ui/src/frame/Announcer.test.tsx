import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Run } from "../records";
import { run } from "../runs/fixtures";
import { Announcer } from "./Announcer";
import type { Heard } from "./announcements";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
const region = () => host.querySelector("[aria-live=polite]")!;
const show = (heard: Partial<Heard>) =>
  act(async () => root.render(<Announcer runs={[]} notification={null} loading={false} {...heard} />));
const dev = (fields: Partial<Run>) => [run("r1", { projectName: "Atlas", name: "Dev", ...fields })];

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
});

describe("the live region", () => {
  it("is there and empty at rest, and says each change in nodes of its own", async () => {
    await show({ loading: true });
    expect(region().getAttribute("role")).toBe("status");
    expect(region().textContent).toBe("");
    await show({ runs: dev({ status: "running" }) });
    expect(region().textContent).toBe("");
    await show({ runs: dev({ status: "running", output: "one line\n" }) });
    expect(region().textContent).toBe("");
    await show({ runs: dev({ status: "cancelled" }) });
    const first = region().firstElementChild;
    expect(region().textContent).toBe("Atlas · Dev: stopped");
    // Said again: new nodes, so it is read again.
    await show({ runs: dev({ status: "running" }) });
    await show({ runs: dev({ status: "cancelled" }) });
    expect(region().textContent).toBe("Atlas · Dev: stopped");
    expect(region().firstElementChild).not.toBe(first);
  });

  it("says a notification as it appears and keeps it when it goes", async () => {
    await show({});
    await show({ notification: { text: "Project removed", error: false } });
    expect(region().textContent).toBe("Project removed");
    await show({});
    expect(region().textContent).toBe("Project removed");
  });
});
