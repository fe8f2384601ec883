import { describe, expect, it } from "vitest";
import {
  cleanOutput,
  cleanOutputLines,
  cleanOutputPieces,
  cleanPieces,
  plainOutput,
  finishLines,
  removeColourSequences,
  removeControlSequences,
  removeOperatingSystemCommands,
} from "./clean_output";

// The cleaning as first written, one pattern per step: the scans must give
// exactly what these give wherever these finish. The title pattern stops at
// the first terminator; `greedyTitle` is the form that ran to the last one.
const written = {
  title: /\x1b\][^\x07]*?(?:\x07|\x1b\\)/g,
  greedyTitle: /\x1b\][^\x07]*(?:\x07|\x1b\\)/g,
  control: /\x1b\[[0-9;?]*[^0-9;m]/g,
  overwrite: /[^\n]*\r(?!\n)/g,
  crlf: /\r\n/g,
  controlCharacters: /[\x00-\x08\x0b\x0c\x0e-\x1a\x1c-\x1f\x7f]/g,
  colour: /\x1b\[[0-9;]*m/g,
};

function writtenClean(text: string): string {
  return text
    .replace(written.title, "")
    .replace(written.control, "")
    .replace(written.overwrite, "")
    .replace(written.crlf, "\n")
    .replace(written.controlCharacters, "");
}

function writtenPlain(text: string): string {
  return writtenClean(text).replace(written.colour, "").replace(/\x1b/g, "");
}

const writtenLineSteps = (text: string) =>
  text.replace(written.overwrite, "").replace(written.crlf, "\n").replace(written.controlCharacters, "");

const steps: [string, (text: string) => string, (text: string) => string][] = [
  ["operating-system commands", removeOperatingSystemCommands, (text) => text.replace(written.title, "")],
  ["control sequences", removeControlSequences, (text) => text.replace(written.control, "")],
  ["overwrites, CR LF and control characters", finishLines, writtenLineSteps],
  ["colour sequences", removeColourSequences, (text) => text.replace(written.colour, "")],
];

const E = "\x1b";
const BEL = "\x07";
const ST = "\x1b\\";

// Each step's own cases, sequences inside sequences, unterminated ones,
// carriage returns at line ends and CR LF.
const cases: [string, string][] = [
  ["empty", ""],
  ["plain text", "hello\nworld\n"],
  ["title ended by BEL", `${E}]0;build${BEL}done`],
  ["hyperlink ended by ESC \\", `${E}]8;;https://example.test${ST}link${E}]8;;${ST} after`],
  ["two titles with text between", `${E}]0;a${BEL}keep${E}]0;b${BEL}end`],
  ["title ended by ESC \\ before a later BEL", `${E}]0;a${ST}keep${BEL}end`],
  ["unterminated title", `before${E}]0;never ends\nstill here`],
  ["unterminated title after a terminated one", `${E}]0;a${BEL}x${E}]0;b`],
  ["title nested in a title", `${E}]0;${E}]2;inner${BEL}outer${BEL}tail`],
  ["ESC inside a title", `${E}]0;a${E}b${ST}c`],
  ["title holding a line feed", `${E}]0;a\nb${BEL}c`],
  ["empty title", `${E}]${BEL}${E}]${ST}x`],
  ["ESC ] at the very end", `text${E}]`],
  ["colour kept by the control step", `${E}[1;31mred${E}[0m plain`],
  ["cursor movement and erase", `${E}[2K${E}[1Gline${E}[?25l${E}[?25h`],
  ["control sequence ended by ? before m", `${E}[1?2mx`],
  ["control sequence ended by ? at the end", `x${E}[12?34`],
  ["several ? before m", `${E}[?1?2?3m!`],
  ["ESC [ at the very end", `x${E}[`],
  ["ESC [ digits at the end", `x${E}[123`],
  ["control sequence ended by ESC", `${E}[${E}[31mred`],
  ["control sequence ended by a line feed", `${E}[12\nnext`],
  ["control sequence ended by CR", `${E}[3\rover`],
  ["sequence revealed by a removed title", `${E}${E}]t${BEL}[2Kx`],
  ["progress redrawn with CR", "50%\r75%\r100%\n"],
  ["CR at the very end", "done\nprogress 10%\r"],
  ["CR LF line ends", "one\r\ntwo\r\nthree"],
  ["CR CR LF", "abc\r\r\nnext"],
  ["CR before CR LF", "old\rnew\r\nnext\r"],
  ["only carriage returns", "\r\r\r"],
  ["CR then LF then CR", "\r\n\r"],
  ["empty lines between", "\n\n\r\n\n"],
  ["control characters", "a\x00b\x07c\x08d\x0be\x0cf\x0eg\x1ah\x1ci\x1fj\x7fk\tl"],
  ["control character between CR and LF", "x\r\x01\ny"],
  ["lone ESC kept for the next steps", `a${E}b${E}`],
  ["stderr lines", "[stderr] error: boom\r\n[stderr] \x1b[31mred\x1b[0m\n"],
  ["surrogate pair after a sequence", `${E}[1😀x`],
  ["colour with empty parameters", `${E}[;mx${E}[m`],
];

// A small deterministic generator over the characters that matter.
function randomTexts(count: number, seed: number): string[] {
  const alphabet = [E, "[", "]", "\\", BEL, "\r", "\n", "?", ";", "1", "m", "K", "a", "\x01", "\t"];
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) & 0x7fffffff;
    return state;
  };
  return Array.from({ length: count }, () => {
    const length = next() % 40;
    let text = "";
    for (let i = 0; i < length; i++) text += alphabet[next() % alphabet.length];
    return text;
  });
}

describe("each cleaning step", () => {
  describe.each(steps)("%s", (_name, scan, patterns) => {
    it.each(cases)("gives what its patterns give: %s", (_case, text) => {
      expect(scan(text)).toBe(patterns(text));
    });

    it("gives what its patterns give on 20,000 generated texts", () => {
      for (const text of randomTexts(20_000, 7)) expect(scan(text)).toBe(patterns(text));
    });
  });
});

describe("cleanOutput and plainOutput", () => {
  it.each(cases)("give what the written patterns give: %s", (_case, text) => {
    expect(cleanOutput(text)).toBe(writtenClean(text));
    expect(plainOutput(text)).toBe(writtenPlain(text));
  });

  it("give what the written patterns give on 20,000 generated texts", () => {
    for (const text of randomTexts(20_000, 11)) {
      expect(cleanOutput(text)).toBe(writtenClean(text));
      expect(plainOutput(text)).toBe(writtenPlain(text));
    }
  });

  it.each([
    ["a progress line", "50%\r75%\r100%\n", "100%\n"],
    ["an unfinished progress line", "built\n10%\r", "built\n"],
    ["CR LF", "a\r\nb\r\n", "a\nb\n"],
    ["a title", `${E}]0;npm run build${BEL}ok`, "ok"],
  ])("clean %s", (_case, text, expected) => {
    expect(cleanOutput(text)).toBe(expected);
  });

  it("keeps colours in the cleaned text and drops them from the plain text", () => {
    const text = `${E}[1;31merror${E}[0m: ${E}[2Kfailed${E}`;
    expect(cleanOutput(text)).toBe(`${E}[1;31merror${E}[0m: failed${E}`);
    expect(plainOutput(text)).toBe("error: failed");
  });

  it("ends a title at its first terminator, so the text between two titles stays", () => {
    const text = `${E}]8;;file:///a${ST}compiled 12 files\n${E}]0;second${ST}done\n`;
    expect(cleanOutput(text)).toBe("compiled 12 files\ndone\n");
    // The greedy form hid everything up to the last terminator.
    expect(text.replace(written.greedyTitle, "")).toBe("done\n");
  });
});

describe("cleaning in pieces", () => {
  // Short pieces put cuts everywhere a cut may fall, after every line feed.
  it.each([1, 2, 3, 5, 8])("gives the same text with pieces of %i characters", (length) => {
    const texts = [...cases.map(([, text]) => text), ...randomTexts(20_000, 13 + length)];
    for (const text of texts) {
      const pieces = cleanPieces(text, length);
      expect(pieces.join("")).toBe(writtenClean(text));
      for (const piece of pieces.slice(0, -1)) expect(piece.endsWith("\n")).toBe(true);
    }
  });

  it.each([
    ["a title open across the cut", `a\n${E}]0;t\nb\nc${BEL}d\n`],
    ["a control sequence ending in the line feed", `50%\r${E}[3\nmore\n`],
    ["a line feed kept by the control step", `${E}[2K\n\n`],
  ])("grows a piece over %s", (_case, text) => {
    expect(cleanPieces(text, 1).join("")).toBe(writtenClean(text));
  });

  it("splits into the lines of the cleaned text", () => {
    for (const text of [...cases.map(([, text]) => text), ...randomTexts(5_000, 3)]) {
      expect(cleanOutputLines(text)).toEqual(writtenClean(text).split("\n"));
    }
    expect(cleanOutputLines("")).toEqual([""]);
  });
});

describe("cleaning what was added", () => {
  // A live run's tail: more output at the end, and past the bound some of
  // the front gone. Cleaning only what changed must give what cleaning the
  // whole text gives, whatever falls at the cuts.
  it("gives the lines of the whole text after every append and front cut", () => {
    const chunks = randomTexts(30_000, 7);
    let text = "";
    let lines = cleanOutputLines(text);
    let step = 0;
    for (let index = 0; index < chunks.length; index += 500) {
      const added = chunks.slice(index, index + 500).join("");
      const dropped = ++step % 3 === 0 ? Math.min(text.length, 1 + ((step * 7919) % 9000)) : 0;
      const next = text.slice(dropped) + added;
      lines = cleanOutputLines(next, { lines, dropped });
      expect(lines).toEqual(cleanOutputLines(next));
      text = next;
    }
    expect(text.length).toBeGreaterThan(100_000);
  });

  // What the drawer holds: pieces carried from push to push, with the run
  // list vouching that the text continues (so it is not compared), over
  // generated texts and over plain lines, where closed pieces are kept and a
  // front cut into a piece that needed no cleaning is not cleaned again.
  const plainChunks = Array.from({ length: 6_000 }, (_, i) => `line ${i} of plain text\n`);
  it.each([
    ["generated texts, compared", randomTexts(30_000, 11), false],
    ["generated texts, vouched for", randomTexts(30_000, 11), true],
    ["plain lines, vouched for", plainChunks, true],
  ])("gives the whole text's cleaning after every push: %s", (_name, chunks, continues) => {
    let text = "";
    let cleaned = cleanOutputPieces(text);
    let step = 0;
    for (let index = 0; index < chunks.length; index += 150) {
      const added = chunks.slice(index, index + 150).join("");
      const dropped = ++step % 3 === 0 ? Math.min(text.length, 1 + ((step * 7919) % 9000)) : 0;
      const next = text.slice(dropped) + added;
      cleaned = cleanOutputPieces(next, { cleaned, dropped, continues });
      expect(cleaned.pieces.map((piece) => piece.cleaned).join("")).toBe(cleanOutput(next));
      text = next;
    }
  });

  it("keeps a closed last piece and reuses a cut piece that needed no cleaning", () => {
    const lines = (from: number, count: number) =>
      Array.from({ length: count }, (_, i) => `plain line ${from + i}\n`).join("");
    const first = lines(0, 6_000); // two pieces
    const before = cleanOutputPieces(first);
    const next = first.slice(5) + lines(6_000, 10);
    const after = cleanOutputPieces(next, { cleaned: before, dropped: 5, continues: true });
    expect(after.pieces.map((piece) => piece.cleaned).join("")).toBe(next);
    // The closed last piece is still there, the new lines after it.
    expect(after.pieces).toContain(before.pieces.at(-1));
    expect(before.pieces).toHaveLength(2);
    expect(after.pieces.at(-1)!.cleaned).toBe(lines(6_000, 10));
  });

  it("cleans the whole text when it is not the earlier one continued", () => {
    const lines = cleanOutputLines("first\nsecond\n");
    expect(cleanOutputLines("other\n", { lines, dropped: 0 })).toEqual(["other", ""]);
    expect(cleanOutputLines("other\n", { lines, dropped: -1 })).toEqual(["other", ""]);
  });
});

describe("a 1 MiB line", () => {
  const MiB = 1 << 20;

  it("redrawn with carriage returns keeps only its last state", () => {
    const frame = "[#####     ] 50%\r";
    const redrawn = frame.repeat(Math.ceil(MiB / frame.length)) + "[##########] 100%\nnext\n";
    expect(cleanOutput(redrawn)).toBe("[##########] 100%\nnext\n");
  });

  it("without carriage returns comes through whole", () => {
    const line = `${E}[32m${"x".repeat(MiB)}${E}[0m`;
    expect(cleanOutput(line + "\r\n")).toBe(`${line}\n`);
    expect(plainOutput(line)).toBe("x".repeat(MiB));
  });

  it("ending in a carriage return is hidden whole", () => {
    expect(cleanOutput(`${"y".repeat(MiB)}\r`)).toBe("");
  });

  it("of unterminated sequences keeps them", () => {
    // The control pattern finishes here; the title pattern would not.
    const text = `${E}[`.repeat(MiB / 4) + `${E}]`.repeat(MiB / 4);
    expect(removeControlSequences(text)).toBe(text.replace(written.control, ""));
    expect(removeOperatingSystemCommands(text)).toBe(text);
  });

  it("of many titles ended by ESC \\ before one late BEL is cleaned in one pass", () => {
    const text = `${E}]0;t${ST}x`.repeat(MiB / 8) + BEL;
    expect(cleanOutput(text)).toBe("x".repeat(MiB / 8));
  });
});
