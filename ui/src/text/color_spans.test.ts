import { describe, expect, it } from "vitest";
import { colorSpans, type ColorSpan } from "./color_spans";

const E = "\x1b";
const span = (text: string, className: string | null = null): ColorSpan => ({ text, className });

describe("colorSpans", () => {
  it.each<[string, string, ColorSpan[]]>([
    ["plain text", "hello", [span("hello")]],
    ["an empty line", "", []],
    ["red then reset by 0", `${E}[31merror${E}[0m done`, [span("error", "ansi-1"), span(" done")]],
    ["bright red as red", `${E}[91mred`, [span("red", "ansi-1")]],
    ["each of the eight colours", `${E}[30ma${E}[97mb${E}[36mc`, [span("a", "ansi-0"), span("b", "ansi-7"), span("c", "ansi-6")]],
    ["reset by 39", `${E}[32mok${E}[39m plain`, [span("ok", "ansi-2"), span(" plain")]],
    ["reset by an empty parameter list", `${E}[33mwarn${E}[m plain`, [span("warn", "ansi-3"), span(" plain")]],
    ["an empty parameter read as 0", `${E}[33mwarn${E}[;1m plain`, [span("warn", "ansi-3"), span(" plain")]],
    ["bold and background ignored", `${E}[1;44;32mgreen${E}[1mstill`, [span("green", "ansi-2"), span("still", "ansi-2")]],
    ["parameters applied in order", `${E}[31;0;34mblue`, [span("blue", "ansi-4")]],
    ["leading zeros", `${E}[031mred`, [span("red", "ansi-1")]],
    ["256 colours skipped with their number", `${E}[38;5;1mtext`, [span("text")]],
    ["256-colour background skipped", `${E}[48;5;32mtext`, [span("text")]],
    ["true colour skipped with its three numbers", `${E}[38;2;31;32;33mtext`, [span("text")]],
    ["true-colour background skipped", `${E}[48;2;0;0;34mtext`, [span("text")]],
    ["a colour after a skipped form still applies", `${E}[38;5;200;31mred`, [span("red", "ansi-1")]],
    ["an unfinished 256-colour form", `${E}[32m${E}[38;5mtext`, [span("text", "ansi-2")]],
    ["ESC outside a colour sequence removed", `a${E}b${E}`, [span("ab")]],
    ["ESC [ without m is text", `${E}[12x`, [span("[12x")]],
    ["only sequences", `${E}[31m${E}[0m`, []],
  ])("%s", (_name, line, expected) => {
    expect(colorSpans(line)).toEqual(expected);
  });

  it("starts every line without colour", () => {
    const lines = `${E}[31mred line\nnext line`.split("\n");
    expect(lines.map(colorSpans)).toEqual([[span("red line", "ansi-1")], [span("next line")]]);
  });
});
