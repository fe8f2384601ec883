// Keyboard rules shared by the dropdown menus: Escape closes a menu and
// gives the focus back to the button that opened it, choosing an entry does
// the same before the entry acts (so a dialog it opens returns the focus
// there), a menu that the focus leaves (Tab past its last entry) closes, and
// the arrow keys (with Home and End) move between its entries.
import { useRef, type FocusEvent, type KeyboardEvent } from "react";

const ENTRIES = '[role="menu"] [role="menuitem"]:not(:disabled)';

/** The entry to focus after `key`, from the entry at `current` (-1: the menu's button). */
export function nextEntry(key: string, current: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return (current + 1) % count;
    case "ArrowUp":
      return current <= 0 ? count - 1 : current - 1;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

export function useMenuFocus(open: boolean, close: () => void) {
  const buttonRef = useRef<HTMLButtonElement>(null);

  const closeToButton = () => {
    close();
    buttonRef.current?.focus();
  };

  const wrapProps = {
    onKeyDown(event: KeyboardEvent<HTMLElement>) {
      if (!open) return;
      if (event.key === "Escape") {
        // Only this menu: an open dialog below it must not close with it.
        event.preventDefault();
        event.stopPropagation();
        closeToButton();
        return;
      }
      const entries = Array.from(event.currentTarget.querySelectorAll<HTMLElement>(ENTRIES));
      const current = entries.indexOf(document.activeElement as HTMLElement);
      const next = nextEntry(event.key, current, entries.length);
      if (next === null) return;
      event.preventDefault();
      entries[next]!.focus();
    },
    onBlur(event: FocusEvent<HTMLElement>) {
      const next = event.relatedTarget;
      if (open && next instanceof Node && !event.currentTarget.contains(next)) close();
    },
  };

  return { buttonRef, wrapProps, closeToButton };
}
