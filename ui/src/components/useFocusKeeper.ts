// A control that goes away (a deleted row, a Stop button once the run has
// ended) or is disabled while it has the focus drops the focus to the
// page's body, and a keyboard or screen-reader user loses their place.
// This remembers the last control focused inside `container` and, after
// every drawing of the owner, hands the focus to `next(lost)` when that
// control is gone and the focus has gone nowhere else.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

function unusable(element: HTMLElement): boolean {
  return !element.isConnected || element.matches(":disabled");
}

function lostFocus(from: HTMLElement): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active === from;
}

export function useFocusKeeper(
  container: RefObject<HTMLElement | null>,
  next: (lost: HTMLElement) => HTMLElement | null | undefined,
): void {
  const last = useRef<HTMLElement | null>(null);
  const nextRef = useRef(next);
  useLayoutEffect(() => {
    nextRef.current = next;
  });

  // On the document: the container may be drawn later than its owner.
  useEffect(() => {
    const onFocusIn = (event: FocusEvent) => {
      const target = event.target;
      if (target instanceof HTMLElement && container.current?.contains(target)) last.current = target;
    };
    document.addEventListener("focusin", onFocusIn);
    return () => document.removeEventListener("focusin", onFocusIn);
  }, [container]);

  useLayoutEffect(() => {
    const lost = last.current;
    if (!lost || !unusable(lost)) return;
    last.current = null;
    if (lostFocus(lost)) nextRef.current(lost)?.focus();
  });
}
