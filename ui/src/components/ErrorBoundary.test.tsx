import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
let failing = true;

function Part() {
  if (failing) throw new TypeError("Cannot read properties of undefined (reading 'join')");
  return <p>drawn</p>;
}

async function render(dialog: boolean, onBack: () => void) {
  await act(async () =>
    root.render(
      <ErrorBoundary back="Go back" onBack={onBack} dialog={dialog}>
        <Part />
      </ErrorBoundary>,
    ),
  );
}

const backButton = () =>
  Array.from(document.querySelectorAll("button")).find((button) => button.textContent === "Go back")!;

beforeEach(() => {
  // React reports each caught error on the console as well.
  vi.spyOn(console, "error").mockImplementation(() => {});
  failing = true;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(async () => {
  await act(async () => root.unmount());
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("ErrorBoundary", () => {
  it.each([
    ["in place", false, "[role=alert]"],
    ["as a dialog", true, "[role=dialog]"],
  ])("shows the error's text and a way back %s", async (_name, dialog, selector) => {
    const onBack = vi.fn();
    await render(dialog, onBack);
    const shown = document.querySelector(selector);
    expect(shown?.textContent).toContain("Something went wrong here.");
    expect(shown?.textContent).toContain("Error: Cannot read properties of undefined (reading 'join')");
    failing = false;
    await act(async () => backButton().click());
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(host.textContent).toBe("drawn");
  });

  it("a dialog's Escape takes the way back too", async () => {
    const onBack = vi.fn();
    await render(true, onBack);
    await act(async () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it("shows a text thrown as it is", async () => {
    const Throws = () => {
      throw "Project not registered";
    };
    await act(async () =>
      root.render(
        <ErrorBoundary back="Go back" onBack={() => {}}>
          <Throws />
        </ErrorBoundary>,
      ),
    );
    expect(host.querySelector(".error-text")?.textContent).toBe("Project not registered");
  });
});
