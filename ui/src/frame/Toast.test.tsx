import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NOTIFICATION_MS, useNotification } from "../page/useNotification";
import { Toast } from "./Toast";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let notify: (text: string, error?: boolean) => void = () => {};
let root: Root;
let host: HTMLElement;

function Page() {
  const state = useNotification();
  notify = state.notify;
  return state.notification && <Toast notification={state.notification} onDismiss={state.dismiss} />;
}

const shown = () => host.querySelector(".toast")?.textContent ?? null;
const wait = (ms: number) => act(async () => vi.advanceTimersByTime(ms));

beforeEach(async () => {
  vi.useFakeTimers();
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<Page />));
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe("the notification", () => {
  it("goes 6,000 ms after it was set", async () => {
    await act(async () => notify("Copied to clipboard"));
    await wait(NOTIFICATION_MS - 1);
    expect(shown()).toBe("Copied to clipboard");
    await wait(1);
    expect(shown()).toBeNull();
  });

  it("is replaced by a second one, which stays its own full time", async () => {
    await act(async () => notify("first", true));
    await wait(4_000);
    await act(async () => notify("second"));
    expect(host.querySelectorAll(".toast")).toHaveLength(1);
    expect(host.querySelector(".toast")?.className).toBe("toast");
    await wait(NOTIFICATION_MS - 1);
    expect(shown()).toBe("second");
    await wait(1);
    expect(shown()).toBeNull();
  });

  it("restarts its time when the same text is set again", async () => {
    await act(async () => notify("same"));
    await wait(5_000);
    await act(async () => notify("same"));
    await wait(5_000);
    expect(shown()).toBe("same");
  });

  it("is cleared at once by its dismiss button, in the error look with its role", async () => {
    await act(async () => notify("Project not registered", true));
    const toast = host.querySelector(".toast")!;
    expect(toast.className).toBe("toast error");
    expect(toast.getAttribute("role")).toBe("status");
    await act(async () => host.querySelector<HTMLButtonElement>("[aria-label='Dismiss notification']")!.click());
    expect(shown()).toBeNull();
  });
});
