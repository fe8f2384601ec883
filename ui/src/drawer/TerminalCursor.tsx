// The running run's cursor after the output's last line, blinking once
// every 1.2 s. The blink is a timer, not a CSS animation: a page painted in
// software services a running animation at every frame, which cost a
// quarter of a tenth of a core for as long as a run was shown; a timer draws
// the cursor twice a period. With reduced motion asked for, it stays lit.
import { useEffect, useState } from "react";

export const BLINK_HALF_PERIOD_MS = 600;

function motionReduced(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export function TerminalCursor() {
  const [lit, setLit] = useState(true);
  useEffect(() => {
    if (motionReduced()) return;
    const timer = setInterval(() => setLit((was) => !was), BLINK_HALF_PERIOD_MS);
    return () => clearInterval(timer);
  }, []);
  return <span className={lit ? "terminal-cursor" : "terminal-cursor is-dark"} />;
}
