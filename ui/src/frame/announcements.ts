// What the page's live region tells a screen reader. It is derived from the
// change between two states of the page, never kept beside them: a run that
// starts, ends (a refused launch too), is stopped, and a notification that
// appears. Output is no change of state, so no line of it is ever told.
import type { Notification } from "../page/useNotification";
import type { Run } from "../records";
import { isActive } from "../runs/merge";
import { noticeText } from "../runs/notices";

/** The part of the page the live region listens to. */
export interface Heard {
  runs: readonly Run[];
  notification: Notification | null;
  /** Until the start-up snapshot answered: the runs it brings are history, not news. */
  loading: boolean;
}

/** The sentence for one run's change of status, if it is worth telling. */
export function runChange(before: Run | undefined, after: Run): string | null {
  if (before?.status === after.status) return null;
  const name = `${after.projectName} · ${after.name}`;
  if (after.status === "running") return `${name}: started`;
  if (isActive(after.status)) return null;
  // A finished run seen for the first time is history that arrived, not news.
  if (!before) return null;
  // A review withdrawn before its launch ends "cancelled" too, and is no news.
  if (after.status === "cancelled") return before.status === "running" ? `${name}: stopped` : null;
  // Every other end, a refused launch included, in the words of the notice
  // that may come with it, so the two are told once.
  return noticeText(after);
}

/** The sentences of the runs' changes, in the order they happened (the list is newest first). */
export function runChanges(before: readonly Run[], after: readonly Run[]): string[] {
  if (before === after) return [];
  const earlier = new Map(before.map((run) => [run.id, run]));
  const said: string[] = [];
  for (let index = after.length - 1; index >= 0; index--) {
    const run = after[index]!;
    const sentence = runChange(earlier.get(run.id), run);
    if (sentence) said.push(sentence);
  }
  return said;
}

/**
 * What is told when the page goes from `before` to `after`: the runs'
 * changes, then a notification that appeared, each sentence once (a run's
 * end and the notice of it read the same).
 */
export function announcement(before: Heard, after: Heard): string[] {
  const said = before.loading || after.loading ? [] : runChanges(before.runs, after.runs);
  if (after.notification && after.notification !== before.notification) said.push(after.notification.text);
  return [...new Set(said)];
}
