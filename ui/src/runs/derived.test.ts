import { describe, expect, it } from "vitest";
import { formatAge, formatDuration } from "./derived";
import { run } from "./fixtures";

describe("formatDuration", () => {
  it.each([
    [59, "59s"],
    [60, "1m 0s"],
    [3599, "59m 59s"],
    [3600, "1h 0m"],
    [8040.9, "2h 14m"],
  ])("%d seconds read %s", (seconds, text) => {
    expect(formatDuration(run("r", { startedAt: 0, endedAt: seconds * 1000 }))).toBe(text);
  });

  it("counts from the process start, to now while running, never below 0", () => {
    expect(formatDuration(run("r", { startedAt: 0, endedAt: 50_000, details: { processStartedAt: 8_000 } }))).toBe("42s");
    expect(formatDuration(run("r", { startedAt: 1_000 }), 6_500)).toBe("5s");
    expect(formatDuration(run("r", { startedAt: 9_000 }), 1_000)).toBe("0s");
  });
});

describe("formatAge", () => {
  it.each([
    [59, "just now"],
    [60, "1m ago"],
    [86_399, "23h ago"],
    [86_400, "1d ago"],
    [-5, "just now"],
  ])("%d seconds ago reads %s", (seconds, text) => {
    expect(formatAge(1_000_000_000 - seconds * 1000, 1_000_000_000)).toBe(text);
  });
});
