import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DesktopBridge } from "./desktop";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The mode is decided when the bridge client is first evaluated, so each
// test loads the page's modules afresh after placing (or not) the bridge.
async function renderPage(desktop?: DesktopBridge): Promise<HTMLElement> {
  vi.resetModules();
  window.__TORVANE__ = desktop;
  const { App } = await import("./App");
  const host = document.createElement("div");
  document.body.append(host);
  await act(async () => createRoot(host).render(<App />));
  return host;
}

function fakeDesktop(invoke: DesktopBridge["invoke"], calls: string[] = []): DesktopBridge {
  return {
    invoke: (command, args) => (calls.push(command), invoke(command, args)),
    listen: async (event) => (calls.push(`listen ${event}`), () => {}),
    dialog: { open: async () => null },
  };
}

const text = (host: HTMLElement, id: string) => host.querySelector(`[data-testid=${id}]`)?.textContent;

afterEach(() => {
  delete window.__TORVANE__;
  document.body.innerHTML = "";
  localStorage.clear();
});

describe("App", () => {
  it("runs as the browser demo without the injected bridge", async () => {
    const host = await renderPage();
    expect(text(host, "mode")).toBe("Browser demo");
    expect(text(host, "status")).toBe("6 projects");
  });

  it("in the desktop window subscribes, then asks for a snapshot", async () => {
    const calls: string[] = [];
    const invoke = (async () => ({ projects: [{}, {}], runs: [] })) as DesktopBridge["invoke"];
    const host = await renderPage(fakeDesktop(invoke, calls));
    expect(text(host, "mode")).toBe("Local machine");
    expect(text(host, "status")).toBe("2 projects");
    expect(calls.slice(0, 2)).toEqual(["listen run-update", "snapshot"]);
  });

  it.each([
    ["a command's error text unchanged", "Command snapshot not found", "Command snapshot not found"],
    ["an error raised in the page with its prefix", new Error("bridge gone"), "Error: bridge gone"],
  ])("shows %s", async (_name, error, shown) => {
    const host = await renderPage(fakeDesktop(() => Promise.reject(error)));
    expect(text(host, "status")).toBe(shown);
  });
});
