// Properties are cleaned before they are queued: bounded in depth, width and
// text length, and stripped of names that usually carry personal data or
// credentials, whatever their spelling ("Access-Token", "e_mail").
import { cut } from "./text";

const MAX_DEPTH = 5;
const MAX_ENTRIES = 50;
const MAX_KEY = 120;
const MAX_TEXT = 2048;

const BLOCKED_NAMES = [
  "password",
  "passwd",
  "secret",
  "token",
  "access_token",
  "refresh_token",
  "authorization",
  "cookie",
  "email",
  "phone",
  "credit_card",
  "ssn",
];

// Keys that would reach an object's prototype when copied.
const UNSAFE_KEYS = new Set(["__proto__", "constructor", "prototype"]);

function normalise(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]/g, "");
}

export type Blocked = ReadonlySet<string>;

export function blockedNames(extra: readonly string[] = []): Blocked {
  return new Set([...BLOCKED_NAMES, ...extra].map(normalise));
}

export function sanitize(value: unknown, blocked: Blocked, depth = 0): unknown {
  if (depth > MAX_DEPTH) return null;
  if (value === undefined || value === null) return null;
  if (typeof value === "string") return cut(value, MAX_TEXT);
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (Array.isArray(value)) return value.slice(0, MAX_ENTRIES).map((item) => sanitize(item, blocked, depth + 1));
  if (typeof value === "object") {
    const clean: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value).slice(0, MAX_ENTRIES)) {
      if (UNSAFE_KEYS.has(key) || blocked.has(normalise(key))) continue;
      clean[cut(key, MAX_KEY)] = sanitize(item, blocked, depth + 1);
    }
    return clean;
  }
  return value;
}
