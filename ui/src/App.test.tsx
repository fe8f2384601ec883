import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import type { DesktopBridge } from "./desktop";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function bridgeAnswering(invoke: DesktopBridge["invoke"]): DesktopBridge {
  return {
    invoke,
    listen: async () => () => {},
    dialog: { open: async () => null },
  };
}

async function render(bridge?: DesktopBridge): Promise<HTMLElement> {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(<App bridge={bridge} />));
  return host;
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("App", () => {
  it("shows the browser demo without a bridge", async () => {
    const host = await render();
    expect(host.querySelector("[data-testid=status]")?.textContent).toBe("Browser demo");
  });

  it("asks the native side for a snapshot and shows the project count", async () => {
    const invoke = vi.fn(async () => ({ projects: [{}, {}], runs: [] })) as DesktopBridge["invoke"];
    const host = await render(bridgeAnswering(invoke));
    expect(invoke).toHaveBeenCalledWith("snapshot");
    expect(host.querySelector("[data-testid=status]")?.textContent).toBe("2 projects");
  });

  it("shows a command's error text unchanged", async () => {
    const invoke = vi.fn(() => Promise.reject("Command snapshot not found")) as DesktopBridge["invoke"];
    const host = await render(bridgeAnswering(invoke));
    expect(host.querySelector("[data-testid=status]")?.textContent).toBe("Command snapshot not found");
  });
});
