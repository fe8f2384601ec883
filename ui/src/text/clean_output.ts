// A run's stored output is raw terminal output: title and hyperlink
// commands, cursor movement, progress bars redrawn with carriage returns,
// stray control characters. These functions keep what a reader of the text
// would see. Each step is a single forward scan: the drawer cleans up to
// 1 MiB of output on every push, and a line redrawn thousands of times must
// not cost more than its length.

const QUESTION_MARK = 0x3f;
const SEMICOLON = 0x3b;
const LETTER_M = 0x6d;
const CARRIAGE_RETURN = 0x0d;

/**
 * The text without its operating-system commands, and whether an ESC "]"
 * without a terminator after it remains.
 */
function withoutOperatingSystemCommands(text: string): [string, boolean] {
  let start = text.indexOf("\x1b]");
  if (start < 0) return [text, false];
  let result = "";
  let copied = 0;
  // The next BEL and the next ESC "\" at or after the search point, found
  // once and reused until the scan passes them (-1: there is none).
  let bell = -2;
  let terminator = -2;
  while (start >= 0) {
    const from = start + 2;
    if (bell !== -1 && bell < from) bell = text.indexOf("\x07", from);
    if (terminator !== -1 && terminator < from) terminator = text.indexOf("\x1b\\", from);
    // Without a terminator after this command, none after a later one either.
    if (bell < 0 && terminator < 0) break;
    const end = terminator < 0 || (bell >= 0 && bell < terminator) ? bell + 1 : terminator + 2;
    result += text.slice(copied, start);
    copied = end;
    start = text.indexOf("\x1b]", end);
  }
  const open = start >= 0;
  if (copied === 0) return [text, open];
  return [result + text.slice(copied), open];
}

/**
 * Removes every operating-system command (ESC "]" … BEL or ESC "\"), each
 * ending at its first terminator, so one title sequence never swallows the
 * text up to a later one. An unterminated command is left as it is.
 */
export function removeOperatingSystemCommands(text: string): string {
  return withoutOperatingSystemCommands(text)[0];
}

function isParameter(code: number): boolean {
  return (code >= 0x30 && code <= 0x39) || code === SEMICOLON;
}

/**
 * Removes every control sequence that is not a colour: ESC "[", digits, ";"
 * or "?", then one character that is not a digit, ";" or "m". Before an "m"
 * (or the end of the text) the sequence ends at its last "?" instead, and
 * without one the colour sequence stays.
 */
export function removeControlSequences(text: string): string {
  let start = text.indexOf("\x1b[");
  if (start < 0) return text;
  const length = text.length;
  let result = "";
  let copied = 0;
  while (start >= 0) {
    let index = start + 2;
    let lastQuestionMark = -1;
    for (; index < length; index++) {
      const code = text.charCodeAt(index);
      if (isParameter(code)) continue;
      if (code === QUESTION_MARK) {
        lastQuestionMark = index;
        continue;
      }
      break;
    }
    let end = -1;
    if (index < length && text.charCodeAt(index) !== LETTER_M) end = index + 1;
    else if (lastQuestionMark >= 0) end = lastQuestionMark + 1;
    if (end < 0) {
      start = text.indexOf("\x1b[", index);
      continue;
    }
    result += text.slice(copied, start);
    copied = end;
    start = text.indexOf("\x1b[", end);
  }
  if (copied === 0) return text;
  return result + text.slice(copied);
}

// Tab, line feed, carriage return and ESC stay.
const CONTROL_CHARACTERS = /[\x00-\x08\x0b\x0c\x0e-\x1a\x1c-\x1f\x7f]/g;
// A carriage return or such a control character: where a line needs work.
const LINE_WORK = /[\r\x00-\x08\x0b\x0c\x0e-\x1a\x1c-\x1f\x7f]/g;

/**
 * The three line steps in one pass, since each new copy of a large output
 * costs more than the scan itself: of each line only what follows its last
 * carriage return stays, unless that carriage return is the first half of a
 * CR LF pair (so a carriage return at the very end of the text hides the
 * whole last line until more output follows); CR LF becomes LF; the control
 * characters other than tab, line feed, carriage return and ESC go.
 */
export function finishLines(text: string): string {
  const work = new RegExp(LINE_WORK); // its own position
  let found = work.exec(text);
  if (found === null) return text;
  let result = "";
  let copied = 0;
  // The first carriage return at or after the line being looked at, reused
  // until the scan passes it (-1: there is none).
  let carriageReturn = -2;
  while (found !== null) {
    const at = found.index;
    const lineStart = text.lastIndexOf("\n", at) + 1;
    const lineFeed = text.indexOf("\n", at);
    const lineEnd = lineFeed < 0 ? text.length : lineFeed;
    if (carriageReturn !== -1 && carriageReturn < at) carriageReturn = text.indexOf("\r", at);
    let keptStart = lineStart;
    let keptEnd = lineEnd;
    if (carriageReturn >= 0 && carriageReturn < lineEnd) {
      const crLf = lineFeed >= 0 && text.charCodeAt(lineEnd - 1) === CARRIAGE_RETURN;
      if (crLf) keptEnd = lineEnd - 1;
      const lastOverwrite = crLf ? lineEnd - 2 : lineEnd - 1;
      // Bounded by the line's first carriage return: each line is read a
      // fixed number of times.
      if (lastOverwrite >= carriageReturn) keptStart = text.lastIndexOf("\r", lastOverwrite) + 1;
    }
    result += text.slice(copied, lineStart) + text.slice(keptStart, keptEnd).replace(CONTROL_CHARACTERS, "");
    copied = lineEnd;
    if (lineFeed < 0) break;
    work.lastIndex = lineEnd + 1;
    found = work.exec(text);
  }
  return result + text.slice(copied);
}

// Output is cleaned in pieces of about this many characters, cut after a
// line feed: a new copy of a whole large output costs far more than the
// scans, and pieces this small are cheap to allocate.
const PIECE = 1 << 16;

/** Cleaned on its own, the piece gives what it gives inside the whole text. */
function cleanPiece(piece: string): string | null {
  const [withoutTitles, open] = withoutOperatingSystemCommands(piece);
  // A title still open might end in the next piece.
  if (open) return null;
  const withoutSequences = removeControlSequences(withoutTitles);
  // A control sequence ending in the final line feed joins two lines.
  if (!withoutSequences.endsWith("\n")) return null;
  return finishLines(withoutSequences);
}

function cleanWhole(text: string): string {
  return finishLines(removeControlSequences(removeOperatingSystemCommands(text)));
}

/** A piece of the output with what it cleans to. */
interface Piece extends CleanedPiece {
  source: string;
  cleaned: string;
  /** Ends in a line feed and cleans on its own: what follows it cannot change it. */
  closed: boolean;
}

// The last piece is kept as it is when closed and at least this long;
// shorter, it is cleaned again with what follows, so that output arriving a
// line at a time does not become a piece a line.
const CLOSED_PIECE = 1 << 12;

// The last piece of a text: closed when it cleans on its own.
function lastPiece(source: string): Piece {
  const cleaned = source.endsWith("\n") ? cleanPiece(source) : null;
  return cleaned === null ? { source, cleaned: cleanWhole(source), closed: false } : { source, cleaned, closed: true };
}

function piecesOf(text: string, pieceLength: number = PIECE): Piece[] {
  const pieces: Piece[] = [];
  let start = 0;
  let length = pieceLength;
  while (start < text.length) {
    const lineFeed = start + length >= text.length ? -1 : text.indexOf("\n", start + length - 1);
    if (lineFeed < 0) {
      pieces.push(lastPiece(text.slice(start)));
      break;
    }
    const source = text.slice(start, lineFeed + 1);
    const cleaned = cleanPiece(source);
    if (cleaned === null) {
      // Doubling keeps the retries within twice the final piece.
      length *= 2;
      continue;
    }
    pieces.push({ source, cleaned, closed: true });
    start = lineFeed + 1;
    length = pieceLength;
  }
  return pieces;
}

/**
 * `cleanOutput` of the text as consecutive pieces, each but the last ending
 * in a line feed. A piece is cut only where no step can reach across the
 * cut; where one could, the piece grows.
 */
export function cleanPieces(text: string, pieceLength: number = PIECE): string[] {
  return piecesOf(text, pieceLength).map((piece) => piece.cleaned);
}

/**
 * The output as the drawer shows it, with only colour sequences left: OSC
 * commands, other control sequences, carriage-return overwrites, CR of CR LF
 * and control characters removed, in this order.
 */
export function cleanOutput(text: string): string {
  let cleaned = "";
  for (const piece of cleanPieces(text)) cleaned += piece;
  return cleaned;
}

/** The text an earlier answer of `cleanOutputLines` was for. */
export interface LinesBefore {
  lines: readonly string[];
  /** How many UTF-16 units left the front of that text since. */
  dropped: number;
}

/**
 * `cleanOutput` of a text as consecutive cleaned pieces, each but the last
 * ending in a line feed, so that no line spans two pieces. Held by the
 * drawer between pushes: pieces still whole in the next text are reused.
 */
export interface CleanedOutput {
  readonly pieces: readonly CleanedPiece[];
}

/** One piece: the same object from one answer to the next while it is reused. */
export interface CleanedPiece {
  readonly cleaned: string;
}

/** An earlier answer of `cleanOutputPieces` and how much left its text's front since. */
export interface PiecesBefore {
  cleaned: CleanedOutput;
  dropped: number;
  /**
   * The caller knows the text to be that earlier text with `dropped` units
   * gone from its front and more after it (the run list's joins say so), so
   * the two need not be compared.
   */
  continues?: boolean;
}

// The pieces behind each answer, so that the next text, when it is the
// same text with some of its front gone and more at its end, is cleaned only
// where it changed.
const piecesBehind = new WeakMap<object, { text: string; pieces: Piece[] }>();

const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
const encoder = new TextEncoder();
const decoder = new TextDecoder();

// The same text in a string of its own. A slice shares the string it was
// cut from, in both engines: the pieces cut from each push's end would keep
// every push's whole megabyte alive for as long as they stay in the tail.
function ownText(text: string): string {
  // Only well-formed text survives the round trip unchanged.
  return text === "" || LONE_SURROGATE.test(text) ? text : decoder.decode(encoder.encode(text));
}

// A closed piece, whole in the new text, cleans as before. The piece the
// front cut into is cleaned anew from the cut (unless it needed no cleaning:
// then no part of it does), and a last piece that is not kept is cleaned
// again with what followed. Compared with the new text only where the caller
// cannot vouch for it: a comparison reads the whole megabyte each push.
function reusedPieces(
  before: { text: string; pieces: Piece[] },
  text: string,
  dropped: number,
  continues: boolean,
): Piece[] | null {
  if (dropped < 0 || dropped > before.text.length) return null;
  if (text.length < before.text.length - dropped) return null;
  if (!continues && !text.startsWith(before.text.slice(dropped))) return null;
  const pieces: Piece[] = [];
  const last = before.pieces.length - 1;
  let start = 0; // of the piece in the earlier text
  let resumeAt = 0; // in the new text: where cleaning starts again
  for (let index = 0; index <= last; index++) {
    const piece = before.pieces[index]!;
    if (index === last && !(piece.closed && piece.source.length >= CLOSED_PIECE)) break;
    const end = start + piece.source.length;
    if (end <= dropped) {
      start = end;
      continue;
    }
    if (start < dropped) {
      const source = piece.source.slice(dropped - start);
      const cleaned = piece.cleaned === piece.source ? source : cleanPiece(source);
      if (cleaned === null) return null;
      pieces.push({ source, cleaned, closed: true });
    } else {
      pieces.push(piece);
    }
    resumeAt = end - dropped;
    start = end;
  }
  return resumeAt < text.length ? [...pieces, ...piecesOf(ownText(text.slice(resumeAt)))] : pieces;
}

function cleanedPieces(
  text: string,
  behind: { text: string; pieces: Piece[] } | undefined,
  dropped: number,
  continues = false,
): Piece[] {
  return (behind && reusedPieces(behind, text, dropped, continues)) || piecesOf(text);
}

/**
 * The text cleaned in pieces. Given the answer for the text before, only
 * what changed is cleaned again: the piece the front cut into and the end.
 */
export function cleanOutputPieces(text: string, before?: PiecesBefore): CleanedOutput {
  const behind = before && piecesBehind.get(before.cleaned);
  const pieces = cleanedPieces(text, behind, before?.dropped ?? 0, before?.continues);
  // A reused piece is the same object, so what is derived from it can be
  // kept with it.
  const cleaned: CleanedOutput = { pieces };
  piecesBehind.set(cleaned, { text, pieces });
  return cleaned;
}

/**
 * `cleanOutput` split at every line feed, without one large copy. Given the
 * answer for the text before (`before`), only what changed is cleaned again.
 */
export function cleanOutputLines(text: string, before?: LinesBefore): string[] {
  const behind = before && piecesBehind.get(before.lines);
  const pieces = cleanedPieces(text, behind, before?.dropped ?? 0);
  const lines: string[] = [];
  if (pieces.length === 0) lines.push("");
  pieces.forEach((piece, index) => {
    const pieceLines = piece.cleaned.split("\n");
    // Every piece but the last ends in a line feed: its empty last line is
    // the start of the next piece's first line.
    const count = index < pieces.length - 1 ? pieceLines.length - 1 : pieceLines.length;
    for (let line = 0; line < count; line++) lines.push(pieceLines[line]!);
  });
  piecesBehind.set(lines, { text, pieces });
  return lines;
}

/** Removes every colour sequence (ESC "[", digits or ";", "m"). */
export function removeColourSequences(text: string): string {
  let start = text.indexOf("\x1b[");
  if (start < 0) return text;
  const length = text.length;
  let result = "";
  let copied = 0;
  while (start >= 0) {
    let index = start + 2;
    while (index < length && isParameter(text.charCodeAt(index))) index++;
    if (index < length && text.charCodeAt(index) === LETTER_M) {
      result += text.slice(copied, start);
      copied = index + 1;
      start = text.indexOf("\x1b[", copied);
    } else {
      start = text.indexOf("\x1b[", index);
    }
  }
  if (copied === 0) return text;
  return result + text.slice(copied);
}

function removeEscapes(text: string): string {
  return text.indexOf("\x1b") < 0 ? text : text.replaceAll("\x1b", "");
}

/** The output as text only: what searching, copying and the log export use. */
export function plainOutput(text: string): string {
  return removeEscapes(removeColourSequences(cleanOutput(text)));
}
