import { afterEach, expect, it, vi } from "vitest";
import { browserTransport } from "./transport";

const COLLECTOR_URL = "http://127.0.0.1:9/api/collect";

afterEach(() => {
  vi.unstubAllGlobals();
  Reflect.deleteProperty(navigator, "sendBeacon");
});

it("posts plain text without credentials, kept alive, abortable, and hands back the status", async () => {
  const fetch = vi.fn(async () => new Response(null, { status: 429 }));
  vi.stubGlobal("fetch", fetch);
  const signal = new AbortController().signal;
  expect(await browserTransport.post(COLLECTOR_URL, '{"events":[]}', signal)).toBe(429);
  expect(fetch).toHaveBeenCalledWith(COLLECTOR_URL, {
    method: "POST",
    body: '{"events":[]}',
    headers: { "Content-Type": "text/plain;charset=UTF-8" },
    credentials: "omit",
    keepalive: true,
    signal,
  });
});

it("hands the beacon a plain-text body and reports whether the browser took it", async () => {
  const sendBeacon = vi.fn(() => false);
  Object.defineProperty(navigator, "sendBeacon", { configurable: true, value: sendBeacon });
  expect(browserTransport.beacon(COLLECTOR_URL, "{}")).toBe(false);
  const [url, blob] = sendBeacon.mock.calls[0] as unknown as [string, Blob];
  expect(url).toBe(COLLECTOR_URL);
  expect(blob.type).toBe("text/plain;charset=utf-8");
  expect(await blob.text()).toBe("{}");
});

it("reports a refused beacon where the browser has none", () => {
  expect(browserTransport.beacon(COLLECTOR_URL, "{}")).toBe(false);
});
