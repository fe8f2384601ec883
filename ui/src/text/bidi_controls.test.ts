import { describe, expect, it } from "vitest";
import { bidiPieces } from "./bidi_controls";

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
    ["marks that are not among them", "a\u200Eb\u200Fc\u061Cd", [{ text: "a\u200Eb\u200Fc\u061Cd" }]],
    ["a control at the end", "x\u2069", [{ text: "x" }, { control: "U+2069" }]],
  ])("cuts %s", (_name, text, pieces) => {
    expect(bidiPieces(text)).toEqual(pieces);
  });
});
