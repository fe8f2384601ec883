// Texts that follow the page clock. Each is its own small component, so a
// tick draws these texts again and nothing around them.
import type { Run } from "../records";
import { formatAge, formatDuration } from "../runs/derived";
import { useClockValue } from "../page/page_clock";

/** The text `text` makes of the current time. */
export function ClockText({ text }: { text: (now: number) => string }) {
  return useClockValue(text);
}

/** "just now", "12m ago", … for a time in epoch milliseconds. */
export function Age({ at }: { at: number }) {
  return <ClockText text={(now) => formatAge(at, now)} />;
}

/** The run's duration so far, or in all once it has ended. */
export function Duration({ run }: { run: Run }) {
  return <ClockText text={(now) => formatDuration(run, now)} />;
}
