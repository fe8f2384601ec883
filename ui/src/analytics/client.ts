// The usage-analytics client: queues events in memory and sends them in small
// batches, backing off while the collector fails. Nothing it does may ever
// reach the user, so every failure inside is swallowed.
//
// web-vitals is imported statically: the interface is embedded as one script,
// and a dynamic import would split it.
import { onCLS, onINP, onLCP, onTTFB, type Metric } from "web-vitals";
import { randomId } from "../records/ids";
import { pageStorage, readStored, writeStored } from "../page/storage";
import { describeAgent } from "./device";
import { blockedNames, sanitize, type Blocked } from "./sanitize";
import { cut, utf8Length } from "./text";
import { browserTransport, type Transport } from "./transport";

export interface AnalyticsSettings {
  projectKey: string;
  key: string;
  endpoint?: string;
  version?: string;
  respectDoNotTrack?: boolean;
  getPath?: () => string;
  enabled?: boolean;
  autoTrack?: boolean;
  flushIntervalMs?: number;
  blockedProperties?: readonly string[];
}

export type Properties = Record<string, unknown>;

export interface EventRecord {
  id: string;
  event: string;
  sessionId: string;
  anonymousId: string;
  userId?: string;
  timestamp: string;
  properties: unknown;
  path: string;
  referrer: string;
  deviceType: string;
  browser: string;
  operatingSystem: string;
  version?: string;
  durationMs?: number;
}

interface Queued {
  record: EventRecord;
  size: number;
}

const MAX_QUEUE = 200;
const BATCH_EVENTS = 20;
const BATCH_BYTES = 55_000;
const EVENT_BYTES = 16_000;
const FLUSH_INTERVAL_MS = 5_000;
const SESSION_GAP_MS = 1_800_000;
const SEND_TIMEOUT_MS = 8_000;
const MAX_BACK_OFF_MS = 60_000;
const VITALS_DELAY_MS = 2_000;
const MAX_DURATION_MS = 86_400_000;
const UTM_NAMES = ["utm_source", "utm_medium", "utm_campaign", "utm_content", "utm_term"];

function doNotTrack(): string | null | undefined {
  return (navigator as { doNotTrack?: string | null }).doNotTrack ?? (window as { doNotTrack?: string }).doNotTrack;
}

function referrer(): string {
  if (!document.referrer) return "";
  try {
    const url = new URL(document.referrer);
    return url.origin + url.pathname;
  } catch {
    return "";
  }
}

// The collector accepts these answers as final; anything else is retried.
function delivered(status: number): boolean {
  return (status >= 200 && status < 300) || (status >= 400 && status < 500 && status !== 429);
}

export class AnalyticsClient {
  private settings: AnalyticsSettings | undefined;
  private blocked: Blocked = blockedNames();
  private queue: Queued[] = [];
  private anonymousId = "";
  private userId: string | undefined;
  private sessionId: string | undefined;
  private lastActivity = 0;
  private inFlight = false;
  private failures = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private on = false;
  private cleanups: (() => void)[] = [];
  // Bumped by every destroy, so callbacks that cannot be unregistered (the
  // web-vitals reporters) stay silent once the client they belong to is gone.
  private generation = 0;

  constructor(private readonly transport: Transport = browserTransport) {}

  init(settings: AnalyticsSettings): void {
    this.destroy();
    this.settings = settings;
    this.blocked = blockedNames(settings.blockedProperties);
    if (settings.enabled === false) return;
    if (settings.respectDoNotTrack !== false && doNotTrack() === "1") return;
    if (!settings.projectKey || !settings.key) return;
    try {
      this.anonymousId = readStored(pageStorage("localStorage"), this.anonymousKey()) || randomId();
      writeStored(pageStorage("localStorage"), this.anonymousKey(), this.anonymousId);
      this.userId = undefined;
      this.sessionId = undefined;
      this.lastActivity = 0;
      this.resumeSession();
      this.on = true;
      if (settings.autoTrack !== false) this.watch(settings);
      this.watchLeaving();
    } catch {
      this.destroy();
    }
  }

  track(name: string, properties: Properties = {}, duration?: number): void {
    if (!this.on || !this.settings) return;
    try {
      const record = this.record(this.settings, name, properties, duration);
      const size = utf8Length(JSON.stringify(record));
      if (size > EVENT_BYTES) return;
      this.queue.push({ record, size });
      if (this.queue.length > MAX_QUEUE) this.queue.shift();
      if (this.queue.length >= BATCH_EVENTS) this.flush();
      else if (this.timer === undefined) this.schedule(this.settings.flushIntervalMs ?? FLUSH_INTERVAL_MS);
    } catch {
      // An event that cannot be built or serialised is simply not sent.
    }
  }

  page(): void {
    if (!this.on) return;
    const query = new URLSearchParams(location.search);
    const properties: Properties = {
      hostname: location.hostname,
      screen_width: window.screen.width,
      screen_height: window.screen.height,
    };
    for (const name of UTM_NAMES) {
      const value = query.get(name);
      if (value !== null) properties[name] = cut(value, 120);
    }
    this.track("page_view", properties);
  }

  flush(beacon = false): void {
    const settings = this.settings;
    if (!this.on || !settings || this.inFlight || this.queue.length === 0) return;
    this.cancelTimer();
    const batch = this.batch();
    const body = JSON.stringify({ projectKey: settings.projectKey, key: settings.key, events: batch.map((item) => item.record) });
    const endpoint = settings.endpoint || new URL("/api/collect", location.origin).href;
    if (beacon) {
      let accepted = false;
      try {
        accepted = this.transport.beacon(endpoint, body);
      } catch {
        accepted = false;
      }
      if (accepted) {
        this.remove(batch);
        return;
      }
    }
    this.inFlight = true;
    const controller = new AbortController();
    const abort = setTimeout(() => controller.abort(), SEND_TIMEOUT_MS);
    let sending: Promise<number>;
    try {
      sending = this.transport.post(endpoint, body, controller.signal);
    } catch (error) {
      sending = Promise.reject(error);
    }
    void sending
      .then(delivered, () => false)
      .then((done) => {
        clearTimeout(abort);
        if (done) {
          this.remove(batch);
          this.failures = 0;
        } else {
          this.failures += 1;
        }
        this.inFlight = false;
        if (this.on && this.queue.length > 0) {
          this.schedule(Math.min(MAX_BACK_OFF_MS, 1_000 * 2 ** Math.min(this.failures, 6)));
        }
      });
  }

  destroy(): void {
    this.on = false;
    this.generation += 1;
    this.cancelTimer();
    for (const cleanup of this.cleanups.splice(0)) {
      try {
        cleanup();
      } catch {
        // Undoing one listener must not keep the others installed.
      }
    }
    this.queue = [];
  }

  identify(userId: unknown): void {
    if (!this.on) return;
    this.userId = cut(String(userId), 128);
    this.track("identify");
  }

  reset(): void {
    this.userId = undefined;
    if (!this.on) return;
    this.anonymousId = randomId();
    writeStored(pageStorage("localStorage"), this.anonymousKey(), this.anonymousId);
    this.sessionId = undefined;
    this.lastActivity = 0;
  }

  timing(metric: string, value: number): void {
    this.track("performance", { metric, value }, value);
  }

  error(error: Error, properties: Properties = {}): void {
    this.track("error", {
      ...properties,
      name: cut(String(error.name), 2048),
      message: cut(String(error.message), 2048),
      stack: cut(String(error.stack ?? ""), 2048),
    });
  }

  private anonymousKey(): string {
    return `qy_anon_${this.settings?.projectKey ?? ""}`;
  }

  private sessionKey(): string {
    return `qy_session_${this.settings?.projectKey ?? ""}`;
  }

  private resumeSession(): void {
    const text = readStored(pageStorage("sessionStorage"), this.sessionKey());
    if (text === null) return;
    try {
      const stored: unknown = JSON.parse(text);
      if (typeof stored !== "object" || stored === null) return;
      const { id, at } = stored as { id?: unknown; at?: unknown };
      if (typeof id === "string" && typeof at === "number") {
        this.sessionId = id;
        this.lastActivity = at;
      }
    } catch {
      // An unreadable session is a new session.
    }
  }

  // Every event belongs to a session; the first event after a long gap opens
  // a new one and is preceded by its "session_start".
  private currentSession(): string {
    const now = Date.now();
    if (this.sessionId === undefined || now - this.lastActivity > SESSION_GAP_MS) {
      this.sessionId = randomId();
      this.lastActivity = now;
      this.track("session_start");
    }
    this.lastActivity = now;
    writeStored(pageStorage("sessionStorage"), this.sessionKey(), JSON.stringify({ id: this.sessionId, at: now }));
    return this.sessionId;
  }

  private currentPath(settings: AnalyticsSettings): string {
    return settings.getPath ? settings.getPath() : location.pathname;
  }

  private recordedPath(settings: AnalyticsSettings): string {
    const path = this.currentPath(settings);
    try {
      return new URL(path, location.origin).pathname;
    } catch {
      return path;
    }
  }

  private record(settings: AnalyticsSettings, name: string, properties: Properties, duration?: number): EventRecord {
    const sessionId = this.currentSession();
    const record: EventRecord = {
      id: randomId(),
      event: cut(name, 120),
      sessionId,
      anonymousId: this.anonymousId,
      timestamp: new Date().toISOString(),
      properties: sanitize(properties, this.blocked),
      path: this.recordedPath(settings),
      referrer: referrer(),
      ...describeAgent(navigator.userAgent),
    };
    if (this.userId !== undefined) record.userId = this.userId;
    if (settings.version !== undefined) record.version = settings.version;
    const measured = duration ?? properties.durationMs;
    if (typeof measured === "number" && Number.isFinite(measured) && measured >= 0) {
      record.durationMs = Math.min(measured, MAX_DURATION_MS);
    }
    return record;
  }

  private batch(): Queued[] {
    const batch: Queued[] = [];
    let bytes = 0;
    for (const item of this.queue) {
      if (batch.length === BATCH_EVENTS || bytes + item.size > BATCH_BYTES) break;
      batch.push(item);
      bytes += item.size;
    }
    return batch;
  }

  // By id: while a send was in flight the bound may have dropped some of its
  // events already.
  private remove(batch: Queued[]): void {
    const sent = new Set(batch.map((item) => item.record.id));
    this.queue = this.queue.filter((item) => !sent.has(item.record.id));
  }

  private schedule(delay: number): void {
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.flush();
    }, delay);
  }

  private cancelTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private listen<K extends keyof WindowEventMap>(name: K, handler: (event: WindowEventMap[K]) => void): void {
    window.addEventListener(name, handler);
    this.cleanups.push(() => window.removeEventListener(name, handler));
  }

  private watch(settings: AnalyticsSettings): void {
    let remembered = this.currentPath(settings);
    this.page();
    const check = () => {
      const path = this.currentPath(settings);
      if (path === remembered) return;
      remembered = path;
      this.page();
    };
    for (const method of ["pushState", "replaceState"] as const) {
      const original = history[method];
      const wrapped = function (this: History, ...args: Parameters<History["pushState"]>) {
        const result = original.apply(this, args);
        check();
        return result;
      };
      history[method] = wrapped;
      this.cleanups.push(() => {
        // Someone else may have wrapped it since; their wrapper stays.
        if (history[method] === wrapped) history[method] = original;
      });
    }
    this.listen("popstate", check);
    if (settings.getPath) this.listen("hashchange", check);

    const generation = this.generation;
    const measures = setTimeout(() => this.measure(generation), VITALS_DELAY_MS);
    this.cleanups.push(() => clearTimeout(measures));

    this.listen("error", (event) => {
      if (event.error instanceof Error) this.error(event.error);
    });
    this.listen("unhandledrejection", (event) => {
      this.error(event.reason instanceof Error ? event.reason : new Error("Unhandled promise rejection"));
    });
  }

  private measure(generation: number): void {
    if (!this.on || generation !== this.generation) return;
    const report = (metric: Metric) => {
      if (generation !== this.generation) return;
      this.track("performance", { metric: metric.name, value: metric.value, metric_id: metric.id }, metric.value);
    };
    try {
      onLCP(report);
      onCLS(report);
      onINP(report);
      onTTFB(report);
    } catch {
      // A browser without the measures simply reports none.
    }
    try {
      const [navigation] = performance.getEntriesByType("navigation") as PerformanceNavigationTiming[];
      if (navigation && navigation.loadEventEnd > 0) this.timing("page_load", navigation.loadEventEnd);
    } catch {
      // Navigation timing is optional.
    }
  }

  private watchLeaving(): void {
    const hidden = () => {
      if (document.visibilityState === "hidden") this.flush(true);
    };
    document.addEventListener("visibilitychange", hidden);
    this.cleanups.push(() => document.removeEventListener("visibilitychange", hidden));
    this.listen("pagehide", () => {
      this.track("session_end");
      this.flush(true);
    });
  }
}
