// For a panel that is not a dialog (the output drawer): what had the focus
// when it opened gets it back when it closes, unless the focus has moved
// on to something that is still there. A panel that opened with nothing
// focused (at start) hands the focus to `fallback` instead, so that it is
// never left on the page's body.
import { useEffect, useRef } from "react";

export function useFocusReturn(fallback?: () => HTMLElement | null): void {
  const fallbackRef = useRef(fallback);
  useEffect(() => {
    fallbackRef.current = fallback;
  });
  useEffect(() => {
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body ? active : null;
    return () => {
      const current = document.activeElement;
      const lost = current === null || current === document.body;
      if (!lost) return;
      const target = opener?.isConnected ? opener : fallbackRef.current?.();
      target?.focus();
    };
  }, []);
}
