// The bidirectional embedding, override and isolate controls (U+202A to
// U+202E, U+2066 to U+2069) and the direction marks (U+200E, U+200F,
// U+061C) are invisible, yet they reorder the text around them:
// "\u202Egnp.exe" reads "exe.png". Wherever the page shows a text it did not
// write (output, names, commands, paths, notifications) it shows each of
// them as a visible marker instead of obeying it.

const CONTROLS = /[\u202A-\u202E\u2066-\u2069\u200E\u200F\u061C]/g;

export type TextPiece = { text: string } | { control: string };

function codeOf(control: string): string {
  return `U+${control.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}`;
}

/** The text cut at each control; a control piece names its code point, as "U+202E". */
export function bidiPieces(text: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  let from = 0;
  for (const match of text.matchAll(CONTROLS)) {
    if (match.index > from) pieces.push({ text: text.slice(from, match.index) });
    pieces.push({ control: codeOf(match[0]) });
    from = match.index + 1;
  }
  if (from < text.length || pieces.length === 0) pieces.push({ text: text.slice(from) });
  return pieces;
}

/**
 * The text with each control written out as "[U+202E]": for the places that
 * take a plain string (accessible names, tooltips, placeholders, options).
 */
export function withVisibleControls(text: string): string {
  return text.replace(CONTROLS, (control) => `[${codeOf(control)}]`);
}

/**
 * Whether `typed` is `expected` as the page shows it: the text itself, or
 * with each control written as its marker reads ("U+202E") or as a string
 * shows it ("[U+202E]"). A name holding a control can thus be typed.
 */
export function matchesShownText(typed: string, expected: string): boolean {
  return (
    typed === expected ||
    typed === withVisibleControls(expected) ||
    typed === expected.replace(CONTROLS, (control) => codeOf(control))
  );
}
