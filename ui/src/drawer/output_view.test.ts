import { describe, expect, it } from "vitest";
import { cleanOutputLines, cleanOutputPieces } from "../text/clean_output";
import { matchingLines, outputView, SHOWN_LINE_LIMIT } from "./output_view";

// The drawer derives its count and rows from cleaned pieces, reused from one
// push to the next; they must read as the whole output's lines would.
describe("outputView over cleaned pieces", () => {
  const long = Array.from({ length: 30_000 }, (_, i) => `\x1b[3${i % 8}mline ${i}\x1b[0m${i % 3 ? "" : " Needle"}`).join("\n");
  const cases: Array<[string, string, string]> = [
    ["many pieces, no search", long, ""],
    ["many pieces, a search", long, "needle"],
    ["many pieces, a search matching nothing", long, "absent"],
    ["a short output ending in a line feed", "a\nb\n", ""],
    ["no output", "", ""],
    ["no output, a search", "", "x"],
  ];
  it.each(cases)("%s", (_name, text, search) => {
    const expected = matchingLines(cleanOutputLines(text), search);
    const view = outputView(cleanOutputPieces(text), search);
    expect(view.count).toBe(expected.length);
    expect(view.shown).toEqual(expected.slice(-SHOWN_LINE_LIMIT));
  });

  it("counts and numbers on from the lines before the part held, a search covering the part", () => {
    const cleaned = cleanOutputPieces("y\ny\nneedle\n");
    expect(outputView(cleaned, "", 500).count).toBe(504);
    expect(outputView(cleaned, "", 500).shown.map((line) => line.number)).toEqual([501, 502, 503, 504]);
    expect(outputView(cleaned, "needle", 500)).toEqual({ count: 1, shown: [{ number: 503, text: "needle" }] });
  });

  it("reads the same after a push that dropped the front and added to the end", () => {
    const before = cleanOutputPieces(long);
    const next = `${long.slice(70_000)}\nmore Needle\n`;
    const after = cleanOutputPieces(next, { cleaned: before, dropped: 70_000 });
    expect(after.pieces[0]).not.toBe(before.pieces[0]);
    expect(after.pieces.slice(1, -1).every((piece) => before.pieces.includes(piece))).toBe(true);
    for (const search of ["", "needle"]) {
      const expected = matchingLines(cleanOutputLines(next), search);
      const view = outputView(after, search);
      expect(view.count).toBe(expected.length);
      expect(view.shown).toEqual(expected.slice(-SHOWN_LINE_LIMIT));
    }
  });
});
