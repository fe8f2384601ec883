// The demo's log export writes a run's output as plain text: terminal
// control sequences, colours and carriage-return overwrites dropped, the
// same steps the output drawer takes before it searches or copies output.

const TITLE_SEQUENCE = /\x1b\][\s\S]*?(?:\x07|\x1b\\)/g; // ends at the first terminator
const CONTROL_SEQUENCE = /\x1b\[[0-9;?]*[^0-9;m]/g;
const COLOUR_SEQUENCE = /\x1b\[[0-9;]*m/g;
const CONTROL_CHARACTERS = /[\x00-\x08\x0b\x0c\x0e-\x1a\x1c-\x1f\x7f]/g;

// Of each line, only what follows its last carriage return survives, unless
// that carriage return is the first half of a CR LF pair.
function dropOverwrites(text: string): string {
  const lines = text.split("\n");
  return lines
    .map((line, index) => {
      const beforeLineFeed = index < lines.length - 1 && line.endsWith("\r");
      const searchEnd = beforeLineFeed ? line.length - 2 : line.length - 1;
      const cut = searchEnd < 0 ? -1 : line.lastIndexOf("\r", searchEnd);
      return line.slice(cut + 1);
    })
    .join("\n");
}

export function plainOutput(output: string): string {
  const cleaned = dropOverwrites(output.replace(TITLE_SEQUENCE, "").replace(CONTROL_SEQUENCE, ""))
    .replace(/\r\n/g, "\n")
    .replace(CONTROL_CHARACTERS, "");
  return cleaned.replace(COLOUR_SEQUENCE, "").replace(/\x1b/g, "");
}
