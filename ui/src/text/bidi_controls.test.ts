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
    [
      "every zero-width character",
      "a\u200Bb\u200Cc\u200Dd\u2060e\uFEFF",
      [
        { text: "a" },
        { control: "U+200B" },
        { text: "b" },
        { control: "U+200C" },
        { text: "c" },
        { control: "U+200D" },
        { text: "d" },
        { control: "U+2060" },
        { text: "e" },
        { control: "U+FEFF" },
      ],
    ],
    ["a joiner inside an emoji", "\u{1F469}\u200D\u{1F4BB} dev", [{ text: "\u{1F469}\u200D\u{1F4BB} dev" }]],
    ["a joiner after a skin tone", "\u{1F469}\u{1F3FD}\u200D\u{1F4BB}", [{ text: "\u{1F469}\u{1F3FD}\u200D\u{1F4BB}" }]],
    ["a joiner after a variation selector", "\u{1F3F3}\uFE0F\u200D\u{1F308}", [{ text: "\u{1F3F3}\uFE0F\u200D\u{1F308}" }]],
    ["a joiner after an emoji, before a letter", "\u{1F469}\u200Dx", [{ text: "\u{1F469}" }, { control: "U+200D" }, { text: "x" }]],
    ["a joiner before an emoji, after a letter", "x\u200D\u{1F4BB}", [{ text: "x" }, { control: "U+200D" }, { text: "\u{1F4BB}" }]],
    ["a space between two emoji", "\u{1F469}\u200B\u{1F4BB}", [{ text: "\u{1F469}" }, { control: "U+200B" }, { text: "\u{1F4BB}" }]],
  ])("cuts %s", (_name, text, pieces) => {
    expect(bidiPieces(text)).toEqual(pieces);
  });
});

describe("withVisibleControls", () => {
  it.each([
    ["a plain name", "Quillmere", "Quillmere"],
    ["an override inside a name", "invoice\u202Etxt.exe", "invoice[U+202E]txt.exe"],
    ["a mark and an isolate", "\u061Ca\u2068b", "[U+061C]a[U+2068]b"],
    ["a byte-order mark before a name", "\uFEFFapi", "[U+FEFF]api"],
    ["a word joiner inside a name", "web\u2060site", "web[U+2060]site"],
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

describe("matchesShownText with zero-width characters", () => {
  const emoji = "\u{1F469}\u200D\u{1F4BB}";
  it.each([
    ["an emoji name typed as shown", `${emoji} zerowidthjoin`, `${emoji} zerowidthjoin`, true],
    ["an emoji name typed from its two pictographs", `${emoji} zerowidthjoin`, "\u{1F469}\u{1F4BB} zerowidthjoin", true],
    ["an emoji name typed without its emoji", `${emoji} zerowidthjoin`, "zerowidthjoin", false],
    ["a hidden space typed as its marker reads", "zero\u200Bwidth", "zeroU+200Bwidth", true],
    ["a hidden space typed as a tooltip writes it", "zero\u200Bwidth", "zero[U+200B]width", true],
    ["a hidden space left out", "zero\u200Bwidth", "zerowidth", false],
    ["a hidden space typed where there is none", "zerowidth", "zero\u200Bwidth", false],
    ["a joiner outside an emoji typed as its marker", "zero\u200Djoin", "zeroU+200Djoin", true],
    ["a joiner outside an emoji left out", "zero\u200Djoin", "zerojoin", false],
    ["both kinds in one name", `${emoji} zero\u200Bwidth`, `${emoji} zeroU+200Bwidth`, true],
  ])("%s", (_case, name, typed, expected) => {
    expect(matchesShownText(typed, name)).toBe(expected);
  });

  it.each([
    ["a hidden space", "ab", "a\u200Bb"],
    ["a byte-order mark", "api", "\uFEFFapi"],
    ["a non-joiner", "ab", "a\u200Cb"],
    ["a word joiner", "ab", "a\u2060b"],
    ["a joiner outside an emoji", "ab", "a\u200Db"],
  ])("never shows two names that differ by %s alike", (_case, plain, hidden) => {
    expect(withVisibleControls(hidden)).not.toBe(withVisibleControls(plain));
    expect(bidiPieces(hidden)).not.toEqual(bidiPieces(plain));
  });
});
