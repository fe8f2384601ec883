// A menu behind an ellipsis button, with the keyboard rules of menu_focus.
// Whether it is open lives with its owner; an entry made with `fromMenu`
// closes the menu to its button before it acts.
import { Ellipsis } from "lucide-react";
import type { ReactNode } from "react";
import { useMenuFocus } from "./menu_focus";

export interface DropdownMenuProps {
  /** The button's accessible name. */
  label: string;
  /** The accessible name of the backdrop that closes the menu. */
  closeLabel: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The entries, given the way to make an entry's click handler. */
  children: (fromMenu: (effect: () => void) => () => void) => ReactNode;
}

export function DropdownMenu({ label, closeLabel, open, onOpenChange, children }: DropdownMenuProps) {
  const menu = useMenuFocus(open, () => onOpenChange(false));
  const fromMenu = (effect: () => void) => () => {
    menu.closeToButton();
    effect();
  };
  return (
    <div className="menu-wrap" {...menu.wrapProps}>
      <button
        ref={menu.buttonRef}
        type="button"
        className="icon-btn"
        aria-label={label}
        aria-expanded={open}
        onClick={() => onOpenChange(!open)}
      >
        <Ellipsis size={17} />
      </button>
      {open && (
        <>
          <button
            type="button"
            className="menu-dismiss"
            aria-label={closeLabel}
            tabIndex={-1}
            onClick={() => onOpenChange(false)}
          />
          <div className="dropdown">{children(fromMenu)}</div>
        </>
      )}
    </div>
  );
}
