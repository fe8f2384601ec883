// What the component tests do to a drawn page: find a button, click it, and
// let the promises and effects a step started run out.
import { act } from "react";

/** Five rounds inside act: enough for a reply, the state it sets and the effect that follows. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await act(async () => {});
}

function find(scope: ParentNode, matches: (button: HTMLButtonElement) => boolean, what: string): HTMLButtonElement {
  const found = Array.from(scope.querySelectorAll("button")).find(matches);
  if (!found) throw new Error(`no button ${what}`);
  return found;
}

/** The first button in `scope` whose text (trimmed) or label is `name`. */
export function button(name: string, scope: ParentNode = document.body): HTMLButtonElement {
  return find(scope, (b) => b.textContent?.trim() === name || b.getAttribute("aria-label") === name, name);
}

/** The first button in `scope` whose text (trimmed) starts with `text`, for labels that carry a count. */
export function buttonStartingWith(text: string, scope: ParentNode = document.body): HTMLButtonElement {
  return find(scope, (b) => b.textContent?.trim().startsWith(text) ?? false, `starting with ${text}`);
}

/** Clicks inside act, then settles. */
export async function click(target: Element): Promise<void> {
  await act(async () => (target as HTMLElement).click());
  await settle();
}
