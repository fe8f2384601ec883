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

interface OpenDialog {
  box: HTMLElement;
  close: () => void;
}

const openDialogs: OpenDialog[] = [];

function focusableIn(box: HTMLElement): HTMLElement[] {
  return Array.from(
    box.querySelectorAll<HTMLElement>(
      'button:not([disabled]), input, select, textarea, [tabindex="0"]',
    ),
  );
}

function onDocumentKey(event: KeyboardEvent) {
  const top = openDialogs.at(-1);
  if (!top) return;
  if (event.key === "Escape") {
    event.preventDefault();
    top.close();
    return;
  }
  if (event.key !== "Tab") return;
  const focusable = focusableIn(top.box);
  if (focusable.length === 0) return;
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  // From the box itself (or from anywhere outside it) Tab enters the box
  // rather than walking on behind the backdrop.
  if (!focusable.includes(document.activeElement as HTMLElement)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  }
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
  children,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  onClose: () => void;
  wide?: boolean;
  children?: ReactNode;
}) {
  const boxRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  const titleId = useId();

  // Escape must call the latest handler, not the one of the first display.
  useEffect(() => {
    onCloseRef.current = onClose;
  });

  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    // The first focusable is the heading's close button; start on the
    // content's first control instead, or on the box itself when the
    // content has none, so the focus is never left behind the backdrop.
    (focusableIn(box)[1] ?? box).focus();
    const entry: OpenDialog = { box, close: () => onCloseRef.current() };
    pushDialog(entry);
    return () => {
      removeDialog(entry);
      opener?.focus();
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
