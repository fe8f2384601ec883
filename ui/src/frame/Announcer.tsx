// The page's one polite live region. It is there, empty, from the start, so
// that what is later put in it is announced; each announcement replaces the
// last with new nodes, so the same words said twice are read twice.
import { useState } from "react";
import { VisibleControls } from "../components/VisibleControls";
import { announcement, type Heard } from "./announcements";

export function Announcer({ runs, notification, loading }: Heard) {
  // The page as it was at the last announcement's check, to tell its changes.
  const [heard, setHeard] = useState<Heard>({ runs, notification, loading });
  const [said, setSaid] = useState<{ sentences: readonly string[]; count: number }>({ sentences: [], count: 0 });
  if (heard.runs !== runs || heard.notification !== notification || heard.loading !== loading) {
    const now = { runs, notification, loading };
    const sentences = announcement(heard, now);
    setHeard(now);
    if (sentences.length > 0) setSaid((last) => ({ sentences, count: last.count + 1 }));
  }
  return (
    <div className="visually-hidden" role="status" aria-live="polite">
      {said.sentences.map((sentence, index) => (
        <p key={`${said.count}-${index}`}>
          <VisibleControls text={sentence} />
        </p>
      ))}
    </div>
  );
}
