// A menu behind an ellipsis button, with the keyboard rules of menu_focus.
// Whether it is open lives with its owner; an entry made with `fromMenu`
// closes the menu to its button before it acts. Entries are buttons with
// the role "menuitem", a divider has the role "separator".
import { Ellipsis } from "lucide-react";
import { useId, type ReactNode } from "react";
import { useMenuFocus } from "./menu_focus";

export interface DropdownMenuProps {
  /** The button's accessible name. */
  label: string;
  /** The accessible name of the backdrop that closes the menu. */
  closeLabel: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Classes of the dropdown beside "dropdown". */
  className?: string;
  iconSize?: number;
  /** The entries, given the way to make an entry's click handler. */
  children: (fromMenu: (effect: () => void) => () => void) => ReactNode;
}

export function DropdownMenu({
  label,
  closeLabel,
  open,
  onOpenChange,
  className,
  iconSize = 17,
  children,
}: DropdownMenuProps) {
  const menu = useMenuFocus(open, () => onOpenChange(false));
  const menuId = useId();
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
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => onOpenChange(!open)}
      >
        <Ellipsis size={iconSize} />
      </button>
      {open && (
        <>
          {/* For the pointer only: the keyboard closes the menu with Escape or Tab. */}
          <button
            type="button"
            className="menu-dismiss"
            aria-label={closeLabel}
            tabIndex={-1}
            onClick={() => onOpenChange(false)}
          />
          <div id={menuId} role="menu" aria-label={label} className={className ? `dropdown ${className}` : "dropdown"}>
            {children(fromMenu)}
          </div>
        </>
      )}
    </div>
  );
}
