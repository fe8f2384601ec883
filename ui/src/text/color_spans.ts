// Colours of one cleaned line. Only the eight foreground colours (and their
// bright forms, shown alike) are drawn; everything else a colour sequence
// may say is read past, so that its numbers are never taken for colours.

export interface ColorSpan {
  text: string;
  /** "ansi-0" to "ansi-7", or null for the default colour. */
  className: string | null;
}

const SEMICOLON = 0x3b;
const LETTER_M = 0x6d;

function isParameter(code: number): boolean {
  return (code >= 0x30 && code <= 0x39) || code === SEMICOLON;
}

function applyParameters(parameters: string, color: string | null): string | null {
  const codes = parameters.split(";").map((part) => (part === "" ? 0 : Number(part)));
  for (let index = 0; index < codes.length; index++) {
    const code = codes[index]!;
    if (code === 0 || code === 39) color = null;
    else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) color = `ansi-${code % 10}`;
    else if (code === 38 || code === 48) {
      // 256 colours (5;n) and true colour (2;r;g;b) carry their own numbers.
      const form = codes[index + 1];
      if (form === 5) index += 2;
      else if (form === 2) index += 4;
    }
  }
  return color;
}

function pushText(spans: ColorSpan[], text: string, className: string | null) {
  const shown = text.includes("\x1b") ? text.replaceAll("\x1b", "") : text;
  if (shown !== "") spans.push({ text: shown, className });
}

/** The line cut at its colour sequences; colour starts as none on every line. */
export function colorSpans(line: string): ColorSpan[] {
  const spans: ColorSpan[] = [];
  const length = line.length;
  let color: string | null = null;
  let copied = 0;
  let start = line.indexOf("\x1b[");
  while (start >= 0) {
    let index = start + 2;
    while (index < length && isParameter(line.charCodeAt(index))) index++;
    if (index < length && line.charCodeAt(index) === LETTER_M) {
      pushText(spans, line.slice(copied, start), color);
      color = applyParameters(line.slice(start + 2, index), color);
      copied = index + 1;
      start = line.indexOf("\x1b[", copied);
    } else {
      start = line.indexOf("\x1b[", index);
    }
  }
  pushText(spans, line.slice(copied), color);
  return spans;
}
