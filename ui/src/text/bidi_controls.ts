// The bidirectional embedding, override and isolate controls (U+202A to
// U+202E, U+2066 to U+2069) are invisible, yet they reorder the text after
// them: "\u202Egnp.exe" reads "exe.png". Output and paths show each of them
// as a visible marker instead of obeying it.

const CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;

export type TextPiece = { text: string } | { control: string };

/** The text cut at each control; a control piece names its code point, as "U+202E". */
export function bidiPieces(text: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  let from = 0;
  for (const match of text.matchAll(CONTROLS)) {
    if (match.index > from) pieces.push({ text: text.slice(from, match.index) });
    pieces.push({ control: `U+${match[0].codePointAt(0)!.toString(16).toUpperCase()}` });
    from = match.index + 1;
  }
  if (from < text.length || pieces.length === 0) pieces.push({ text: text.slice(from) });
  return pieces;
}
