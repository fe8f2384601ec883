// What the rest of the interface sees of analytics: start it once before the
// first render, and report every change of view. It runs only in the browser
// demo served over http(s), and only when the build was given an ingest key
// and a collector address (see ui/.env.example).
import { AnalyticsClient, type AnalyticsSettings } from "./client";


const VIEW_PATHS: Readonly<Record<string, string>> = {
  "The Wendle": "/the-wendle",
  Dashboard: "/dashboard",
  Projects: "/projects",
  Runs: "/runs",
  Deployments: "/deployments",
  Activity: "/activity",
  Settings: "/settings",
};

let currentPath = "/the-wendle";

export function reportView(view: string, client: AnalyticsClient | null = analytics): void {
  const path = VIEW_PATHS[view];
  if (path === undefined || path === currentPath) return;
  currentPath = path;
  client?.page();
}

export interface StartConditions {
  desktop: boolean;
  protocol: string;
  key: string;
  endpoint: string;
}

function collectorUrl(endpoint: string): boolean {
  try {
    const url = new URL(endpoint);
    return (url.protocol === "http:" || url.protocol === "https:") && url.username === "" && url.password === "";
  } catch {
    return false;
  }
}

// The settings to start with, or null when the client must stay off.
export function startSettings(conditions: StartConditions): AnalyticsSettings | null {
  if (conditions.desktop) return null;
  if (conditions.protocol !== "http:" && conditions.protocol !== "https:") return null;
  if (!conditions.key || !conditions.endpoint || !collectorUrl(conditions.endpoint)) return null;
  return {
    projectKey: "torvane",
    key: conditions.key,
    endpoint: conditions.endpoint,
    respectDoNotTrack: true,
    getPath: () => currentPath,
  };
}

export interface BuildSettings {
  key: string;
  endpoint: string;
}

const BUILT_KEY: string = import.meta.env.VITE_ANALYTICS_KEY ?? "";
const BUILT_ENDPOINT: string = import.meta.env.VITE_ANALYTICS_URL ?? "";
const BUILT: BuildSettings = { key: BUILT_KEY, endpoint: BUILT_ENDPOINT };

// A build given no ingest key or no collector can never start the client:
// it has none, and the bundler leaves the client (and web-vitals) out.
const analytics: AnalyticsClient | null = BUILT_KEY && BUILT_ENDPOINT ? new AnalyticsClient() : null;

export function startAnalytics(built: BuildSettings = BUILT, client: AnalyticsClient | null = analytics): void {
  if (!client) return;
  try {
    const settings = startSettings({
      // Made here rather than taken from the bridge module, so that analytics
      // stays off in the window whatever the rest of the interface decides.
      desktop: typeof window === "undefined" || window.__TORVANE__ !== undefined,
      protocol: typeof location === "undefined" ? "" : location.protocol,
      key: built.key.trim(),
      endpoint: built.endpoint.trim(),
    });
    if (settings) client.init(settings);
  } catch {
    // Analytics never keeps the interface from starting.
  }
}
