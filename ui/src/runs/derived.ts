// Values every view derives from runs; the ones that depend on the clock take
// the current time, so a redraw recomputes them.
import type { Run } from "../records";

function wholeSeconds(from: number, to: number): number {
  return Math.max(0, Math.floor((to - from) / 1000));
}

export function formatDuration(run: Run, now: number = Date.now()): string {
  const start = run.details?.processStartedAt ?? run.startedAt;
  const end = run.endedAt ?? now;
  const s = wholeSeconds(start, end);
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m ${s % 60}s`;
  return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
}

export function formatAge(at: number, now: number = Date.now()): string {
  const s = wholeSeconds(at, now);
  if (s < 60) return "just now";
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86_400) return `${Math.floor(s / 3600)}h ago`;
  return `${Math.floor(s / 86_400)}d ago`;
}
