import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AnalyticsClient, type AnalyticsSettings, type EventRecord } from "./client";
import { describeAgent } from "./device";
import { blockedNames, sanitize } from "./sanitize";
import type { Transport } from "./transport";

// The browser's measures do not exist under jsdom; these stand in for them.
vi.mock("web-vitals", () => {
  const reporter = (name: string, value: number) => (report: (metric: object) => void) =>
    report({ name, value, id: `v-${name}` });
  return {
    onLCP: reporter("LCP", 1200),
    onCLS: reporter("CLS", 0.05),
    onINP: reporter("INP", 80),
    onTTFB: reporter("TTFB", 30),
  };
});

interface Batch {
  projectKey: string;
  key: string;
  events: EventRecord[];
}

interface Post {
  url: string;
  batch: Batch;
  answer(status: number): void;
  fail(): void;
}

// Posts stay pending until the test answers them, so "in flight" is real.
function stubTransport(acceptBeacon = true) {
  const posts: Post[] = [];
  const beacons: Batch[] = [];
  const transport: Transport = {
    beacon(_url, body) {
      if (acceptBeacon) beacons.push(JSON.parse(body) as Batch);
      return acceptBeacon;
    },
    post: (url, body, signal) =>
      new Promise<number>((resolve, reject) => {
        signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
        posts.push({ url, batch: JSON.parse(body) as Batch, answer: resolve, fail: () => reject(new TypeError("Failed to fetch")) });
      }),
  };
  return { transport, posts, beacons };
}

const SETTINGS: AnalyticsSettings = {
  projectKey: "torvane",
  key: "test_key_not_real",
  endpoint: "http://127.0.0.1:9/api/collect",
  autoTrack: false,
};

function start(settings: Partial<AnalyticsSettings> = {}, acceptBeacon = true) {
  const stub = stubTransport(acceptBeacon);
  const client = new AnalyticsClient(stub.transport);
  client.init({ ...SETTINGS, ...settings });
  clients.push(client);
  return { client, ...stub };
}

const names = (batch: Batch) => batch.events.map((event) => event.event);
const settle = () => vi.advanceTimersByTimeAsync(0);

let clients: AnalyticsClient[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2025-03-01T10:00:00.000Z"));
  localStorage.clear();
  sessionStorage.clear();
  vi.stubGlobal("fetch", () => {
    throw new Error("a test reached for the network");
  });
});

afterEach(() => {
  for (const client of clients) client.destroy();
  clients = [];
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("sessions", () => {
  it("opens a session before the first event and a new one after 31 quiet minutes", async () => {
    const { client, posts } = start();
    client.track("first");
    vi.setSystemTime(Date.now() + 31 * 60_000); // the clock only: no timer fires

    client.track("later");
    client.flush();
    await settle();
    const events = posts[0]!.batch.events;
    expect(events.map((event) => event.event)).toEqual(["session_start", "first", "session_start", "later"]);
    expect(events[0]!.sessionId).toBe(events[1]!.sessionId);
    expect(events[2]!.sessionId).toBe(events[3]!.sessionId);
    expect(events[2]!.sessionId).not.toBe(events[0]!.sessionId);
    expect(new Set(events.map((event) => event.anonymousId)).size).toBe(1);
    expect(localStorage.getItem("qy_anon_torvane")).toBe(events[0]!.anonymousId);
    expect(JSON.parse(sessionStorage.getItem("qy_session_torvane")!)).toEqual({ id: events[3]!.sessionId, at: Date.now() });
  });

  it("resumes the stored visitor and session", async () => {
    localStorage.setItem("qy_anon_torvane", "visitor-1");
    sessionStorage.setItem("qy_session_torvane", JSON.stringify({ id: "session-1", at: Date.now() - 60_000 }));
    const { client, posts } = start();
    client.track("again");
    client.flush();
    await settle();
    expect(posts[0]!.batch.events).toMatchObject([{ event: "again", sessionId: "session-1", anonymousId: "visitor-1" }]);
  });

  it("starts a fresh session when the stored one is malformed", async () => {
    sessionStorage.setItem("qy_session_torvane", JSON.stringify({ id: 7, at: "soon" }));
    const { client, posts } = start();
    client.track("x");
    client.flush();
    await settle();
    expect(names(posts[0]!.batch)).toEqual(["session_start", "x"]);
  });
});

describe("sending", () => {
  it("sends the 20th queued event at once and a smaller queue after 5 s", async () => {
    const { client, posts } = start();
    for (let i = 0; i < 18; i += 1) client.track(`e${i}`); // with session_start: 19
    expect(posts).toHaveLength(0);
    client.track("e18");
    expect(posts).toHaveLength(1);
    expect(posts[0]!.url).toBe(SETTINGS.endpoint);
    expect(posts[0]!.batch).toMatchObject({ projectKey: "torvane", key: SETTINGS.key });
    expect(posts[0]!.batch.events).toHaveLength(20);
    posts[0]!.answer(202);
    await settle();

    client.track("alone");
    await vi.advanceTimersByTimeAsync(4_999);
    expect(posts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(names(posts[1]!.batch)).toEqual(["alone"]);
  });

  it("never overlaps sends: events queued meanwhile go 1 s after the answer", async () => {
    const { client, posts } = start();
    for (let i = 0; i < 19; i += 1) client.track(`a${i}`);
    for (let i = 0; i < 20; i += 1) client.track(`b${i}`);
    expect(posts).toHaveLength(1);
    posts[0]!.answer(200);
    await settle();
    await vi.advanceTimersByTimeAsync(999);
    expect(posts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(names(posts[1]!.batch)).toEqual(Array.from({ length: 20 }, (_, i) => `b${i}`));
  });

  it("backs off 2 s, 4 s, 8 s … 60 s while the collector fails, then 1 s after a success", async () => {
    const { client, posts } = start();
    client.track("kept");
    client.flush();
    const gaps: number[] = [];
    for (let attempt = 0; attempt < 7; attempt += 1) {
      posts.at(-1)!.answer(503);
      await settle();
      const before = posts.length;
      let waited = 0;
      while (posts.length === before) {
        await vi.advanceTimersByTimeAsync(1_000);
        waited += 1_000;
      }
      gaps.push(waited);
    }
    expect(gaps).toEqual([2_000, 4_000, 8_000, 16_000, 32_000, 60_000, 60_000]);
    expect(names(posts.at(-1)!.batch)).toEqual(["session_start", "kept"]);
    posts.at(-1)!.answer(200);
    await settle();
    client.track("next");
    client.track("and");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(names(posts.at(-1)!.batch)).toEqual(["next", "and"]);
  });

  it.each([
    ["400 drops the batch", (post: Post) => post.answer(400), false],
    ["429 keeps it", (post: Post) => post.answer(429), true],
    ["500 keeps it", (post: Post) => post.answer(500), true],
    ["a network failure keeps it", (post: Post) => post.fail(), true],
  ])("an answer of %s", async (_case, answer, kept) => {
    const { client, posts } = start();
    client.track("x");
    client.flush();
    answer(posts[0]!);
    await settle();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(posts.length > 1).toBe(kept);
    if (kept) expect(names(posts[1]!.batch)).toEqual(["session_start", "x"]);
  });

  it("aborts a send after 8 s and retries it", async () => {
    const { client, posts } = start();
    client.track("slow");
    client.flush();
    await vi.advanceTimersByTimeAsync(7_999);
    expect(posts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1 + 2_000);
    expect(posts).toHaveLength(2);
    expect(names(posts[1]!.batch)).toEqual(["session_start", "slow"]);
  });

  it("keeps at most the newest 200 events while sends fail", async () => {
    const { client, posts } = start();
    for (let i = 0; i < 300; i += 1) client.track(`e${i}`);
    expect(posts).toHaveLength(1); // the rest waited for the first send
    posts[0]!.answer(200);
    await settle();
    for (let round = 0; round < 12; round += 1) {
      await vi.advanceTimersByTimeAsync(1_000);
      posts.at(-1)!.answer(200);
      await settle();
    }
    expect(posts).toHaveLength(11);
    const sent = posts.flatMap((post) => names(post.batch));
    expect(sent.slice(0, 20)).toEqual(["session_start", ...Array.from({ length: 19 }, (_, i) => `e${i}`)]);
    expect(sent.slice(20)).toEqual(Array.from({ length: 200 }, (_, i) => `e${i + 100}`));
  });

  it("keeps batches within 55,000 bytes and drops an event over 16,000", async () => {
    const { client, posts } = start();
    const bulky = { a: "a".repeat(2_000), b: "b".repeat(2_000), c: "c".repeat(2_000), d: "d".repeat(2_000), e: "e".repeat(2_000) };
    const tooBig = Object.fromEntries(Array.from({ length: 8 }, (_, i) => [`p${i}`, "x".repeat(2_048)]));
    client.track("over", tooBig);
    for (let i = 0; i < 7; i += 1) client.track(`bulky${i}`, bulky);
    client.flush();
    const first = posts[0]!.batch;
    expect(names(first)).toEqual(["session_start", "bulky0", "bulky1", "bulky2", "bulky3", "bulky4"]);
    expect(new TextEncoder().encode(JSON.stringify(first.events)).length).toBeLessThanOrEqual(55_000);
    posts[0]!.answer(200);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(names(posts[1]!.batch)).toEqual(["bulky5", "bulky6"]);
  });
});

describe("leaving the page", () => {
  function hide() {
    Object.defineProperty(document, "visibilityState", { configurable: true, value: "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  }

  afterEach(() => {
    Reflect.deleteProperty(document, "visibilityState");
  });

  it("hands the queue to the beacon when the page is hidden", () => {
    const { client, posts, beacons } = start();
    client.track("seen");
    hide();
    expect(posts).toHaveLength(0);
    expect(beacons.map(names)).toEqual([["session_start", "seen"]]);
    vi.advanceTimersByTime(60_000);
    expect(posts).toHaveLength(0); // sent once, not again
  });

  it("falls back to a normal send when the beacon is refused", async () => {
    const { client, posts } = start({}, false);
    client.track("seen");
    hide();
    expect(posts).toHaveLength(1);
    posts[0]!.answer(200);
    await settle();
    vi.advanceTimersByTime(60_000);
    expect(posts).toHaveLength(1);
  });

  it("ends the session on page leave and sends it with the beacon", () => {
    const { client, beacons } = start();
    client.track("seen");
    window.dispatchEvent(new Event("pagehide"));
    expect(beacons.map(names)).toEqual([["session_start", "seen", "session_end"]]);
  });
});

describe("staying off", () => {
  function doNotTrack(value: string | null) {
    Object.defineProperty(navigator, "doNotTrack", { configurable: true, value });
  }

  afterEach(() => {
    Reflect.deleteProperty(navigator, "doNotTrack");
  });

  it.each<[string, Partial<AnalyticsSettings>, string | null]>([
    ["Do Not Track is on", {}, "1"],
    ["the client is disabled", { enabled: false }, null],
    ["no key is configured", { key: "" }, null],
    ["no project key is given", { projectKey: "" }, null],
  ])("sends and stores nothing when %s", async (_case, settings, dnt) => {
    doNotTrack(dnt);
    const { client, posts, beacons } = start({ ...settings, autoTrack: true });
    client.track("x");
    client.flush();
    window.dispatchEvent(new Event("pagehide"));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(posts).toHaveLength(0);
    expect(beacons).toHaveLength(0);
    expect(localStorage.length + sessionStorage.length).toBe(0);
  });

  it("tracks despite Do Not Track when told not to respect it", () => {
    doNotTrack("1");
    const { client, posts } = start({ respectDoNotTrack: false });
    client.track("x");
    client.flush();
    expect(posts).toHaveLength(1);
  });

  it("empties the queue and stops sending once destroyed", async () => {
    const { client, posts } = start();
    client.track("x");
    client.destroy();
    client.track("y");
    client.flush();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(posts).toHaveLength(0);
  });
});

describe("event records", () => {
  it("records the path, referrer, user, version and a bounded duration", async () => {
    Object.defineProperty(document, "referrer", { configurable: true, value: "https://example.org/from/here?q=1#top" });
    const { client, posts } = start({ getPath: () => "/runs?x=1", version: "1.2.3" });
    client.identify("u".repeat(200));
    client.track("long", {}, 100_000_000);
    client.track("fromProperty", { durationMs: 42 });
    client.track("negative", {}, -5);
    client.timing("custom", 7);
    client.flush();
    await settle();
    Reflect.deleteProperty(document, "referrer");
    const byName = Object.fromEntries(posts[0]!.batch.events.map((event) => [event.event, event]));
    expect(byName.identify).toMatchObject({ path: "/runs", referrer: "https://example.org/from/here", version: "1.2.3" });
    expect(byName.identify!.userId).toHaveLength(128);
    expect(byName.identify!.timestamp).toBe("2025-03-01T10:00:00.000Z");
    expect(byName.long!.durationMs).toBe(86_400_000);
    expect(byName.fromProperty!.durationMs).toBe(42);
    expect(byName.negative).not.toHaveProperty("durationMs");
    expect(byName.performance).toMatchObject({ properties: { metric: "custom", value: 7 }, durationMs: 7 });
    expect(byName.session_start).not.toHaveProperty("durationMs");
  });

  it("reset forgets the user and the visitor and opens a new session", async () => {
    const { client, posts } = start();
    client.identify("someone");
    client.reset();
    client.track("after");
    client.flush();
    await settle();
    const [start1, identify, start2, after] = posts[0]!.batch.events;
    expect(identify!.userId).toBe("someone");
    expect(after).not.toHaveProperty("userId");
    expect(start2!.event).toBe("session_start");
    expect(after!.anonymousId).not.toBe(start1!.anonymousId);
    expect(localStorage.getItem("qy_anon_torvane")).toBe(after!.anonymousId);
  });

  it("sanitises properties", () => {
    const blocked = blockedNames(["internalNote"]);
    const deep = { l1: { l2: { l3: { l4: { l5: { l6: "gone" } } } } } };
    expect(
      sanitize(
        {
          "Access-Token": "t",
          e_mail: "a@b.c",
          emails: 2,
          internal_note: "n",
          constructor: "c",
          text: "z".repeat(3_000),
          ratio: Number.NaN,
          missing: undefined,
          flag: true,
          list: Array.from({ length: 60 }, (_, i) => i),
          deep,
          ["k".repeat(130)]: 1,
        },
        blocked,
      ),
    ).toEqual({
      emails: 2,
      text: "z".repeat(2_048),
      ratio: null,
      missing: null,
      flag: true,
      list: Array.from({ length: 50 }, (_, i) => i),
      deep: { l1: { l2: { l3: { l4: { l5: null } } } } },
      ["k".repeat(120)]: 1,
    });
    const polluted = JSON.parse('{"__proto__": {"admin": true}, "ok": 1}') as object;
    const clean = sanitize(polluted, blocked) as Record<string, unknown>;
    expect(clean).toEqual({ ok: 1 });
    expect(({} as Record<string, unknown>).admin).toBeUndefined();
    expect(sanitize(Object.fromEntries(Array.from({ length: 60 }, (_, i) => [`k${i}`, i])), blocked)).toSatisfy(
      (value: object) => Object.keys(value).length === 50,
    );
  });

  it.each([
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Mobile/15E148 Safari/604.1", "tablet", "Safari", "iOS"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148 Safari/604.1", "mobile", "Safari", "iOS"],
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/124.0 Mobile Safari/537.36", "mobile", "Chrome", "Android"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/124.0 Safari/537.36 Edg/124.0", "desktop", "Edge", "Windows"],
    ["Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0", "desktop", "Firefox", "Linux"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 Version/17.4 Safari/605.1.15", "desktop", "Safari", "macOS"],
    ["curl/8.5.0", "desktop", "Other", "Other"],
  ])("reads %s", (agent, deviceType, browser, operatingSystem) => {
    expect(describeAgent(agent)).toEqual({ deviceType, browser, operatingSystem });
  });
});

describe("automatic tracking", () => {
  it("records a page view at start and on each new history path, and undoes its wrapping", async () => {
    const pushState = history.pushState;
    const { client, posts } = start({ autoTrack: true });
    history.pushState({}, "", "/elsewhere?utm_source=news&other=1");
    history.replaceState({}, "", "/elsewhere?utm_source=news&other=2"); // same path
    client.flush();
    await settle();
    const views = posts[0]!.batch.events.filter((event) => event.event === "page_view");
    expect(views.map((event) => event.path)).toEqual(["/", "/elsewhere"]);
    expect(views[1]!.properties).toMatchObject({ hostname: location.hostname, utm_source: "news" });
    expect(views[1]!.properties).not.toHaveProperty("other");
    client.destroy();
    expect(history.pushState).toBe(pushState);
    history.replaceState({}, "", "/");
  });

  it("captures uncaught errors and unhandled rejections", async () => {
    const { client, posts } = start({ autoTrack: true });
    window.dispatchEvent(new ErrorEvent("error", { error: new RangeError("out of range"), message: "out of range" }));
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." })); // no error object
    window.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: "just text" }));
    client.flush();
    await settle();
    const errors = posts[0]!.batch.events.filter((event) => event.event === "error");
    expect(errors.map((event) => event.properties)).toMatchObject([
      { name: "RangeError", message: "out of range" },
      { name: "Error", message: "Unhandled promise rejection" },
    ]);
  });

  it("reports the page's measures 2 s after start, and not once destroyed", async () => {
    const { client, posts } = start({ autoTrack: true });
    await vi.advanceTimersByTimeAsync(1_999);
    client.flush();
    await settle();
    expect(names(posts[0]!.batch)).not.toContain("performance");
    posts[0]!.answer(200);
    await vi.advanceTimersByTimeAsync(1);
    client.flush();
    const measures = posts[1]!.batch.events.filter((event) => event.event === "performance");
    expect(measures.map((event) => [event.properties, event.durationMs])).toEqual([
      [{ metric: "LCP", value: 1200, metric_id: "v-LCP" }, 1200],
      [{ metric: "CLS", value: 0.05, metric_id: "v-CLS" }, 0.05],
      [{ metric: "INP", value: 80, metric_id: "v-INP" }, 80],
      [{ metric: "TTFB", value: 30, metric_id: "v-TTFB" }, 30],
    ]);

    const later = start({ autoTrack: true });
    later.client.destroy();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(later.posts).toHaveLength(0);
  });
});
