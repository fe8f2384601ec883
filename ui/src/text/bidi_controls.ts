// The bidirectional embedding, override and isolate controls (U+202A to
// U+202E, U+2066 to U+2069) and the direction marks (U+200E, U+200F,
// U+061C) are invisible, yet they reorder the text around them:
// "\u202Egnp.exe" reads "exe.png". The zero-width characters (U+200B,
// U+200C, U+200D, U+2060, U+FEFF) move nothing but make two different
// names look alike. Wherever the page shows a text it did not write
// (output, names, commands, paths, notifications) it shows each of them as
// a visible marker instead.
//
// A zero-width joiner between two pictographs is part of one emoji
// ("👩\u200D💻" draws one person at a laptop): it stays, since the drawing
// already differs from the two pictographs without it.

const PICTOGRAPH_BEFORE = String.raw`\p{Extended_Pictographic}[\u{1F3FB}-\u{1F3FF}\u{FE0F}]?`;
const PICTOGRAPH_AFTER = String.raw`\p{Extended_Pictographic}`;

// The joiner is matched first and its neighbours looked at only then: a
// look-behind tried at every position would slow down every output line.
const CONTROLS = new RegExp(
  String.raw`[\u{202A}-\u{202E}\u{2066}-\u{2069}\u{200E}\u{200F}\u{061C}\u{200B}\u{200C}\u{2060}\u{FEFF}]` +
    String.raw`|\u{200D}(?<!${PICTOGRAPH_BEFORE}\u{200D})|\u{200D}(?!${PICTOGRAPH_AFTER})`,
  "gu",
);

// Most texts hold none of them: one quick look decides.
const ANY_CANDIDATE = /[\u202A-\u202E\u2066-\u2069\u200B-\u200F\u061C\u2060\uFEFF]/;

const EMOJI_JOINER = new RegExp(String.raw`\u{200D}(?<=${PICTOGRAPH_BEFORE}\u{200D})(?=${PICTOGRAPH_AFTER})`, "gu");

export type TextPiece = { text: string } | { control: string };

function codeOf(control: string): string {
  return `U+${control.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}`;
}

/** The text cut at each control; a control piece names its code point, as "U+202E". */
export function bidiPieces(text: string): TextPiece[] {
  if (!ANY_CANDIDATE.test(text)) return [{ text }];
  const pieces: TextPiece[] = [];
  let from = 0;
  for (const match of text.matchAll(CONTROLS)) {
    if (match.index > from) pieces.push({ text: text.slice(from, match.index) });
    pieces.push({ control: codeOf(match[0]) });
    from = match.index + match[0].length;
  }
  if (from < text.length || pieces.length === 0) pieces.push({ text: text.slice(from) });
  return pieces;
}

/**
 * The text with each control written out as "[U+202E]": for the places that
 * take a plain string (accessible names, tooltips, placeholders, options).
 */
export function withVisibleControls(text: string): string {
  if (!ANY_CANDIDATE.test(text)) return text;
  return text.replace(CONTROLS, (control) => `[${codeOf(control)}]`);
}

// No keyboard types a joiner: an emoji typed from its parts, or picked, is
// taken with or without the joiners inside it.
function withoutEmojiJoiners(text: string): string {
  return text.replace(EMOJI_JOINER, "");
}

/**
 * Whether `typed` is `expected` as the page shows it: the text itself, or
 * with each control written as its marker reads ("U+202E") or as a string
 * shows it ("[U+202E]"). A name holding a control can thus be typed.
 */
export function matchesShownText(typed: string, expected: string): boolean {
  const shown = [expected, withVisibleControls(expected), expected.replace(CONTROLS, (control) => codeOf(control))];
  const entered = withoutEmojiJoiners(typed);
  return shown.some((form) => withoutEmojiJoiners(form) === entered);
}
