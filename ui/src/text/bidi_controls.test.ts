import { describe, expect, it } from "vitest";
import { bidiPieces, matchesShownText, withVisibleControls } from "./bidi_controls";

describe("bidiPieces", () => {
  it.each([
    ["plain text", "dist/app.js", [{ text: "dist/app.js" }]],
    ["an empty text", "", [{ text: "" }]],
    ["an override before a name", "\u202Egnp.exe", [{ control: "U+202E" }, { text: "gnp.exe" }]],
    [
      "every embedding, override and isolate",
      "a\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069b",
      [
        { text: "a" },
        ...["202A", "202B", "202C", "202D", "202E", "2066", "2067", "2068", "2069"].map((code) => ({ control: `U+${code}` })),
        { text: "b" },
      ],
    ],
    [
      "the direction marks",
      "a\u200Eb\u200Fc\u061Cd",
      [{ text: "a" }, { control: "U+200E" }, { text: "b" }, { control: "U+200F" }, { text: "c" }, { control: "U+061C" }, { text: "d" }],
    ],
    ["a control at the end", "x\u2069", [{ text: "x" }, { control: "U+2069" }]],
  ])("cuts %s", (_name, text, pieces) => {
    expect(bidiPieces(text)).toEqual(pieces);
  });
});

describe("withVisibleControls", () => {
  it.each([
    ["a plain name", "Quillmere", "Quillmere"],
    ["an override inside a name", "invoice\u202Etxt.exe", "invoice[U+202E]txt.exe"],
    ["a mark and an isolate", "\u061Ca\u2068b", "[U+061C]a[U+2068]b"],
  ])("writes out %s", (_name, text, shown) => {
    expect(withVisibleControls(text)).toBe(shown);
  });
});

describe("matchesShownText", () => {
  const name = "invoice\u202Etxt.exe";
  it.each([
    ["the name itself", name, true],
    ["the name as its marker reads", "invoiceU+202Etxt.exe", true],
    ["the name as a tooltip writes it", "invoice[U+202E]txt.exe", true],
    ["the name without its control", "invoicetxt.exe", false],
    ["another letter case", "INVOICEU+202Etxt.exe", false],
  ])("takes %s: %s", (_case, typed, expected) => {
    expect(matchesShownText(typed, name)).toBe(expected);
  });
});
