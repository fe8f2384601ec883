import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AnalyticsClient, type EventRecord } from "./client";
import { reportView, startAnalytics, startSettings, type StartConditions } from "./";
import type { Transport } from "./transport";

const BUILT = { key: "test_key_not_real", endpoint: "http://127.0.0.1:9/api/collect" };

function recordingClient() {
  const batches: EventRecord[][] = [];
  const transport: Transport = {
    beacon: () => false,
    post: async (_url, body) => {
      batches.push((JSON.parse(body) as { events: EventRecord[] }).events);
      return 200;
    },
  };
  return { client: new AnalyticsClient(transport), batches };
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  sessionStorage.clear();
  vi.stubGlobal("fetch", () => {
    throw new Error("a test reached for the network");
  });
});

afterEach(() => {
  delete window.__TORVANE__;
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("when analytics starts", () => {
  const served: StartConditions = { desktop: false, protocol: "https:", key: BUILT.key, endpoint: "https://collector.example/api/collect" };

  it.each<[string, Partial<StartConditions>]>([
    ["in the desktop window", { desktop: true }],
    ["from a local file", { protocol: "file:" }],
    ["without an ingest key", { key: "" }],
    ["without a collector address", { endpoint: "" }],
    ["with a relative collector address", { endpoint: "/api/collect" }],
    ["with a collector that is not http(s)", { endpoint: "ftp://collector.example/api/collect" }],
    ["with credentials in the collector address", { endpoint: "https://user:pw@collector.example/api/collect" }],
  ])("stays off %s", (_case, change) => {
    expect(startSettings({ ...served, ...change })).toBeNull();
  });

  it("starts in the served demo with the build's key and collector", () => {
    expect(startSettings({ ...served, protocol: "http:" })).toMatchObject({
      projectKey: "torvane",
      key: BUILT.key,
      endpoint: "https://collector.example/api/collect",
      respectDoNotTrack: true,
    });
  });

  it("makes its own desktop test and stores nothing in the window", () => {
    window.__TORVANE__ = { invoke: vi.fn(), listen: vi.fn(), dialog: { open: vi.fn() } };
    const { client } = recordingClient();
    const init = vi.spyOn(client, "init");
    startAnalytics(BUILT, client);
    expect(init).not.toHaveBeenCalled();
    expect(localStorage.length + sessionStorage.length).toBe(0);
  });

  it("stays off when the build gave no key", () => {
    const { client } = recordingClient();
    const init = vi.spyOn(client, "init");
    startAnalytics({ key: "  ", endpoint: BUILT.endpoint }, client);
    expect(init).not.toHaveBeenCalled();
  });
});

describe("view changes", () => {
  it("record one page view per new view, under its virtual path", async () => {
    const { client, batches } = recordingClient();
    startAnalytics(BUILT, client);
    reportView("Runs", client);
    reportView("Runs", client);
    reportView("project page", client);
    reportView("Settings", client);
    client.flush();
    await vi.advanceTimersByTimeAsync(0);
    const views = batches.flat().filter((event) => event.event === "page_view");
    expect(views.map((event) => event.path)).toEqual(["/the-wendle", "/runs", "/settings"]);
    client.destroy();
  });
});
