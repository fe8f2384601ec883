import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Modal } from "./Modal";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let roots: Root[] = [];

async function render(node: React.ReactNode): Promise<HTMLElement> {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  roots.push(root);
  await act(async () => root.render(node));
  return host;
}

async function press(key: string, init: KeyboardEventInit = {}) {
  await act(async () => {
    document.activeElement?.dispatchEvent(
      new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }),
    );
  });
}

function dialogTitles(): string[] {
  return Array.from(document.querySelectorAll("[role=dialog] h2"), (h) => h.textContent ?? "");
}

afterEach(async () => {
  await act(async () => roots.forEach((root) => root.unmount()));
  roots = [];
  document.body.innerHTML = "";
});

// Two dialogs as the shell shows them: the editor open, then a review opened
// over it (here by a button inside the editor, as a shortcut would).
function Stacked({ onEditorClose }: { onEditorClose?: () => void }) {
  const [editor, setEditor] = useState(true);
  const [review, setReview] = useState(false);
  return (
    <>
      <button type="button" id="opener">
        open
      </button>
      {editor && (
        <Modal
          title="Editor"
          onClose={() => {
            onEditorClose?.();
            setEditor(false);
          }}
        >
          <input aria-label="Name" />
          <button type="button" id="open-review" onClick={() => setReview(true)}>
            Review
          </button>
        </Modal>
      )}
      {review && (
        <Modal title="Review" onClose={() => setReview(false)}>
          <button type="button">Run</button>
        </Modal>
      )}
    </>
  );
}

async function openReview() {
  const button = document.getElementById("open-review") as HTMLButtonElement;
  button.focus();
  await act(async () => button.click());
}

describe("Modal", () => {
  it("closes only the topmost dialog on one Escape, then the next one on the next", async () => {
    const editorClosed = vi.fn();
    await render(<Stacked onEditorClose={editorClosed} />);
    await openReview();
    expect(dialogTitles()).toEqual(["Editor", "Review"]);

    await press("Escape");
    expect(dialogTitles()).toEqual(["Editor"]);
    expect(editorClosed).not.toHaveBeenCalled();
    // The review gave the focus back to the editor's button that opened it.
    expect(document.activeElement?.id).toBe("open-review");

    await press("Escape");
    expect(dialogTitles()).toEqual([]);
    expect(editorClosed).toHaveBeenCalledTimes(1);
  });

  it("focuses the content's first control and gives the focus back on close", async () => {
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" id="opener" onClick={() => setOpen(true)}>
            open
          </button>
          {open && (
            <Modal title="Add" onClose={() => setOpen(false)}>
              <button type="button" disabled>
                Browse
              </button>
              <input aria-label="Path" />
            </Modal>
          )}
        </>
      );
    }
    await render(<Opener />);
    const opener = document.getElementById("opener") as HTMLButtonElement;
    opener.focus();
    await act(async () => opener.click());
    // A disabled button is no control to land on.
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Path");
    await press("Escape");
    expect(document.activeElement).toBe(opener);
  });

  it("focuses the box itself when the close button is its only control, and Tab stays inside", async () => {
    await render(
      <>
        <button type="button" id="behind">
          behind
        </button>
        <Modal title="Help" onClose={() => {}}>
          text
        </Modal>
      </>,
    );
    const box = document.querySelector<HTMLElement>("[role=dialog]")!;
    const close = box.querySelector("button")!;
    expect(document.activeElement).toBe(box);
    for (const shiftKey of [false, true]) {
      box.focus();
      await press("Tab", { shiftKey });
      expect(document.activeElement).toBe(close);
    }
    // Focus that got behind the backdrop comes back in with the next Tab.
    document.getElementById("behind")!.focus();
    await press("Tab");
    expect(document.activeElement).toBe(close);
  });

  it("calls the latest onClose on Escape", async () => {
    const first = vi.fn();
    const second = vi.fn();
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    roots.push(root);
    await act(async () => root.render(<Modal title="T" onClose={first} />));
    await act(async () => root.render(<Modal title="T" onClose={second} />));
    await press("Escape");
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it("closes on a press on the backdrop itself, not on one inside the box", async () => {
    const onClose = vi.fn();
    await render(
      <Modal title="T" onClose={onClose}>
        <p id="inside">body</p>
      </Modal>,
    );
    const mouseDown = (element: Element) =>
      act(async () => {
        element.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      });
    await mouseDown(document.getElementById("inside")!);
    await mouseDown(document.querySelector("[role=dialog]")!);
    expect(onClose).not.toHaveBeenCalled();
    await mouseDown(document.querySelector(".modal-backdrop")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("leaves Tab to the browser between the ends of its order, summaries and scrollers included", async () => {
    await render(
      <Modal title="Editor" onClose={() => {}}>
        <input aria-label="Name" />
        <details>
          <summary>Policy</summary>
          <input aria-label="Risk" />
        </details>
        <div role="region" aria-label="List" tabIndex={0} />
        <button type="button">Save</button>
      </Modal>,
    );
    const box = document.querySelector<HTMLElement>("[role=dialog]")!;
    const tabFrom = async (element: HTMLElement, shiftKey = false) => {
      element.focus();
      const event = new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true, cancelable: true });
      await act(async () => {
        element.dispatchEvent(event);
      });
      return event.defaultPrevented;
    };
    const summary = box.querySelector("summary")!;
    const region = box.querySelector<HTMLElement>("[role=region]")!;
    const [close, save] = [box.querySelector("button")!, box.querySelector<HTMLButtonElement>(".modal-heading ~ button")!];
    // Inside the order the browser moves on by itself.
    expect(await tabFrom(summary)).toBe(false);
    expect(await tabFrom(region)).toBe(false);
    expect(await tabFrom(region, true)).toBe(false);
    // At its ends the focus wraps.
    expect(await tabFrom(save)).toBe(true);
    expect(document.activeElement).toBe(close);
    expect(await tabFrom(close, true)).toBe(true);
    expect(document.activeElement).toBe(save);
  });

  // WebKitGTK names Shift+Tab "Unidentified" (GTK gives it as ISO_Left_Tab)
  // and keeps Tab's key code; its own focus move still goes backwards.
  it.each([
    ["Tab", { key: "Tab", keyCode: 9 }, "last", "first"],
    ["Shift+Tab", { key: "Tab", keyCode: 9, shiftKey: true }, "first", "last"],
    ["Shift+Tab as WebKitGTK gives it", { key: "Unidentified", keyCode: 9, shiftKey: true }, "first", "last"],
    ["another unnamed key", { key: "Unidentified", keyCode: 0, shiftKey: true }, "first", null],
  ] as const)("wraps on %s at the end of the order, and on no other key", async (_, init, from, to) => {
    await render(
      <Modal title="Editor" onClose={() => {}}>
        <input aria-label="Name" />
        <button type="button">Save</button>
      </Modal>,
    );
    const controls = Array.from(document.querySelectorAll<HTMLElement>("[role=dialog] button, [role=dialog] input"));
    const ends = { first: controls[0]!, last: controls.at(-1)! };
    ends[from].focus();
    const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
    await act(async () => {
      ends[from].dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(to !== null);
    expect(document.activeElement).toBe(to === null ? ends[from] : ends[to]);
  });

  it("keeps Tab inside the topmost dialog", async () => {
    await render(<Stacked />);
    await openReview();
    const review = document.querySelectorAll("[role=dialog]")[1];
    const [close, run] = Array.from(review.querySelectorAll("button"));
    expect(document.activeElement).toBe(run);
    await press("Tab");
    expect(document.activeElement).toBe(close);
    await press("Tab", { shiftKey: true });
    expect(document.activeElement).toBe(run);
  });

  it("is a labelled modal dialog with a close button", async () => {
    const onClose = vi.fn();
    await render(<Modal title="Remove Quillmere?" subtitle="Kept." wide onClose={onClose} />);
    const dialog = document.querySelector("[role=dialog]")!;
    expect(dialog.className).toBe("modal wide");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    const label = document.getElementById(dialog.getAttribute("aria-labelledby")!);
    expect(label?.textContent).toBe("Remove Quillmere?");
    await act(async () => (document.querySelector('[aria-label="Close dialog"]') as HTMLElement).click());
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
