// Text from a process or a path, with every bidirectional control shown as
// a marker rather than obeyed, so that it cannot disguise what follows it.
import { bidiPieces } from "../text/bidi_controls";

export function VisibleControls({ text }: { text: string }) {
  const pieces = bidiPieces(text);
  if (pieces.length === 1 && "text" in pieces[0]!) return text;
  return pieces.map((piece, index) =>
    "control" in piece ? (
      <span key={index} className="bidi-control">
        {piece.control}
      </span>
    ) : (
      piece.text
    ),
  );
}
