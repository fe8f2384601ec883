// Vitest set-up, where jsdom differs from a browser. It lays nothing out, so every element would have no
// box and count as hidden to the dialogs' tab order. Here an element has
// one box unless it or an ancestor is not displayed, as in a browser.
const noBoxes = (): DOMRectList => Object.assign([], { item: () => null }) as unknown as DOMRectList;

Element.prototype.getClientRects = function getClientRects(this: Element): DOMRectList {
  if (!this.isConnected) return noBoxes();
  for (let element: Element | null = this; element; element = element.parentElement) {
    if (getComputedStyle(element).display === "none") return noBoxes();
  }
  const box = new DOMRect(0, 0, 1, 1);
  return Object.assign([box], { item: (index: number) => (index === 0 ? box : null) }) as unknown as DOMRectList;
};

// jsdom's selector engine answers a list of selectors grouped by selector
// rather than in document order, as browsers and the tab order need.
const querySelectorAll = Element.prototype.querySelectorAll;
Element.prototype.querySelectorAll = function inDocumentOrder(this: Element, selectors: string) {
  const found = querySelectorAll.call(this, selectors);
  if (!selectors.includes(",")) return found;
  const sorted = Array.from(found).sort((a, b) =>
    a === b ? 0 : a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1,
  );
  return Object.assign(sorted, { item: (index: number) => sorted[index] ?? null }) as unknown as NodeListOf<Element>;
} as typeof Element.prototype.querySelectorAll;

// jsdom scrolls nothing and has no scrollIntoView; with nothing laid out
// there is nothing to bring into sight.
Element.prototype.scrollIntoView ??= function scrollIntoView() {};
