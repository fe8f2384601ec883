// The frame of every dialog: heading row with a close button, focus taken on
// open and given back on close, Tab kept inside the box, Escape and a press on
// the backdrop close it.
//
// Dialogs can be open on top of one another (a review opened by a shortcut
// over the action editor), and one Escape must close only the topmost, or
// the one below would lose its unsaved input. So the open dialogs are kept in
// one module-level stack, in the order they opened, and a single document
// listener, present while the stack is not empty, hands Escape and Tab to the
// top entry only. This stack is the one piece of state shared between
// components on purpose.
import { X } from "lucide-react";
import { useEffect, useId, useRef, type MouseEvent, type ReactNode } from "react";
import { tabbable } from "tabbable";
import { isTabKey } from "./tab_key";

interface OpenDialog {
  box: HTMLElement;
  close: () => void;
}

const openDialogs: OpenDialog[] = [];

// The browser's own tab order inside the box: what Tab would reach, hidden
// and disabled controls left out, summaries and focusable scrollers in.
function tabOrder(box: HTMLElement): HTMLElement[] {
  return tabbable(box).filter((element): element is HTMLElement => element instanceof HTMLElement);
}

function follows(element: Node, reference: Node): boolean {
  return (reference.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
}

function onDocumentKey(event: KeyboardEvent) {
  const top = openDialogs.at(-1);
  if (!top) return;
  if (event.key === "Escape") {
    event.preventDefault();
    top.close();
    return;
  }
  if (!isTabKey(event)) return;
  const order = tabOrder(top.box);
  if (order.length === 0) return;
  const first = order[0]!;
  const last = order[order.length - 1]!;
  const active = document.activeElement;
  // Tab only wraps at the ends of the browser's order; everywhere else the
  // browser moves the focus itself. From the box itself or from behind the
  // backdrop it enters at the first stop (Shift+Tab: the last); from an
  // element inside that takes focus but is no stop, it wraps when no stop
  // lies further that way.
  const inside = active instanceof Node && top.box.contains(active) && active !== top.box;
  let wrap: boolean;
  if (!inside) wrap = true;
  else if (event.shiftKey) wrap = active === first || !order.some((element) => follows(active, element));
  else wrap = active === last || !order.some((element) => follows(element, active));
  if (!wrap) return;
  event.preventDefault();
  (event.shiftKey ? last : first).focus();
}

function pushDialog(entry: OpenDialog) {
  if (openDialogs.length === 0) document.addEventListener("keydown", onDocumentKey);
  openDialogs.push(entry);
}

function removeDialog(entry: OpenDialog) {
  const index = openDialogs.indexOf(entry);
  if (index >= 0) openDialogs.splice(index, 1);
  if (openDialogs.length === 0) document.removeEventListener("keydown", onDocumentKey);
}

export function Modal({
  title,
  subtitle,
  onClose,
  wide = false,
  returnFocus,
  children,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  onClose: () => void;
  wide?: boolean;
  /** Where the focus goes on close when the control that opened the dialog is gone. */
  returnFocus?: () => HTMLElement | null;
  children?: ReactNode;
}) {
  const boxRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  const returnFocusRef = useRef(returnFocus);
  const titleId = useId();

  // Escape must call the latest handler, not the one of the first display.
  useEffect(() => {
    onCloseRef.current = onClose;
    returnFocusRef.current = returnFocus;
  });

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    // The first focusable is the heading's close button; start on the
    // content's first control instead, or on the box itself when the
    // content has none, so the focus is never left behind the backdrop.
    (tabOrder(box)[1] ?? box).focus();
    const entry: OpenDialog = { box, close: () => onCloseRef.current() };
    pushDialog(entry);
    return () => {
      removeDialog(entry);
      if (opener?.isConnected) opener.focus();
      else returnFocusRef.current?.()?.focus();
    };
  }, []);

  const onBackdropPress = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onCloseRef.current();
  };

  return (
    <div className="modal-backdrop" onMouseDown={onBackdropPress}>
      <div
        ref={boxRef}
        className={wide ? "modal wide" : "modal"}
        role="dialog"
        tabIndex={-1}
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <div className="modal-heading">
          <div>
            <h2 id={titleId}>{title}</h2>
            {subtitle !== undefined && <p>{subtitle}</p>}
          </div>
          <button type="button" className="icon-btn" aria-label="Close dialog" onClick={onClose}>
            <X size={18} />
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
