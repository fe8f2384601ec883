import { describe, expect, it } from "vitest";
import { clockText } from "./clock";

describe("clockText", () => {
  it.each<[number, number, string]>([
    [0, 5, "00:05"],
    [9, 7, "09:07"],
    [12, 0, "12:00"],
    [23, 59, "23:59"],
  ])("%i:%i reads %s", (hours, minutes, text) => {
    expect(clockText(new Date(2025, 0, 1, hours, minutes, 30))).toBe(text);
  });
});
