// Text from outside the page (a process, a repository, the user), with every
// bidirectional control shown as a marker rather than obeyed, so that it
// cannot disguise what follows it.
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

/**
 * A name or command from outside: its controls shown, and isolated from the
 * page's own words around it. An element that cuts a name to fit isolates it
 * itself with dir="auto" instead, so that the cut falls at the name's own end.
 */
export function Isolated({ text }: { text: string }) {
  return (
    <bdi>
      <VisibleControls text={text} />
    </bdi>
  );
}
