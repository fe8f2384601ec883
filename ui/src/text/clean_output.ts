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
 * Removes every operating-system command (ESC "]" … BEL or ESC "\"), each
 * ending at its first terminator, so one title sequence never swallows the
 * text up to a later one. An unterminated command is left as it is.
 */
export function removeOperatingSystemCommands(text: string): string {
  let start = text.indexOf("\x1b]");
  if (start < 0) return text;
  const pieces: string[] = [];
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
    pieces.push(text.slice(copied, start));
    copied = end;
    start = text.indexOf("\x1b]", end);
  }
  if (copied === 0) return text;
  pieces.push(text.slice(copied));
  return pieces.join("");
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
  const pieces: string[] = [];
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
    pieces.push(text.slice(copied, start));
    copied = end;
    start = text.indexOf("\x1b[", end);
  }
  if (copied === 0) return text;
  pieces.push(text.slice(copied));
  return pieces.join("");
}

/**
 * Of each line, keeps only what follows its last carriage return, unless
 * that carriage return is the first half of a CR LF pair. A carriage return
 * at the very end of the text therefore hides the whole last line until more
 * output follows.
 */
export function removeCarriageReturnOverwrites(text: string): string {
  let carriageReturn = text.indexOf("\r");
  if (carriageReturn < 0) return text;
  const pieces: string[] = [];
  let copied = 0;
  while (carriageReturn >= 0) {
    const lineFeed = text.indexOf("\n", carriageReturn);
    const lineEnd = lineFeed < 0 ? text.length : lineFeed;
    const lastCandidate =
      lineFeed >= 0 && text.charCodeAt(lineEnd - 1) === CARRIAGE_RETURN ? lineEnd - 2 : lineEnd - 1;
    // The first carriage return of the line bounds both searches, so each
    // line is read a fixed number of times.
    if (lastCandidate >= carriageReturn) {
      const lineStart = text.lastIndexOf("\n", carriageReturn) + 1;
      const cut = text.lastIndexOf("\r", lastCandidate);
      pieces.push(text.slice(copied, lineStart));
      copied = cut + 1;
    }
    carriageReturn = lineFeed < 0 ? -1 : text.indexOf("\r", lineFeed + 1);
  }
  if (copied === 0) return text;
  pieces.push(text.slice(copied));
  return pieces.join("");
}

// Tab, line feed, carriage return and ESC stay. A character class matches
// one character at a time: this replacement is a linear scan.
const CONTROL_CHARACTERS = /[\x00-\x08\x0b\x0c\x0e-\x1a\x1c-\x1f\x7f]/g;

/** The output as the drawer shows it: colour sequences are all that stay. */
export function cleanOutput(text: string): string {
  const withoutSequences = removeControlSequences(removeOperatingSystemCommands(text));
  const lines = removeCarriageReturnOverwrites(withoutSequences);
  const unixLines = lines.includes("\r\n") ? lines.replaceAll("\r\n", "\n") : lines;
  return unixLines.replace(CONTROL_CHARACTERS, "");
}

/** Removes every colour sequence (ESC "[", digits or ";", "m"). */
export function removeColourSequences(text: string): string {
  let start = text.indexOf("\x1b[");
  if (start < 0) return text;
  const length = text.length;
  const pieces: string[] = [];
  let copied = 0;
  while (start >= 0) {
    let index = start + 2;
    while (index < length && isParameter(text.charCodeAt(index))) index++;
    if (index < length && text.charCodeAt(index) === LETTER_M) {
      pieces.push(text.slice(copied, start));
      copied = index + 1;
      start = text.indexOf("\x1b[", copied);
    } else {
      start = text.indexOf("\x1b[", index);
    }
  }
  if (copied === 0) return text;
  pieces.push(text.slice(copied));
  return pieces.join("");
}

function removeEscapes(text: string): string {
  return text.indexOf("\x1b") < 0 ? text : text.replaceAll("\x1b", "");
}

/** The output as text only: what searching, copying and the log export use. */
export function plainOutput(text: string): string {
  return removeEscapes(removeColourSequences(cleanOutput(text)));
}
