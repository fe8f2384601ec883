// Keyboard rules shared by the dropdown menus: Escape closes a menu and
// gives the focus back to the button that opened it, choosing an entry does
// the same before the entry acts (so a dialog it opens returns the focus
// there), and a menu that the focus leaves (Tab past its last entry) closes.
import { useRef, type FocusEvent, type KeyboardEvent } from "react";

export function useMenuFocus(open: boolean, close: () => void) {
  const buttonRef = useRef<HTMLButtonElement>(null);

  const closeToButton = () => {
    close();
    buttonRef.current?.focus();
  };

  const wrapProps = {
    onKeyDown(event: KeyboardEvent<HTMLElement>) {
      if (!open || event.key !== "Escape") return;
      // Only this menu: an open dialog below it must not close with it.
      event.preventDefault();
      event.stopPropagation();
      closeToButton();
    },
    onBlur(event: FocusEvent<HTMLElement>) {
      const next = event.relatedTarget;
      if (open && next instanceof Node && !event.currentTarget.contains(next)) close();
    },
  };

  return { buttonRef, wrapProps, closeToButton };
}
