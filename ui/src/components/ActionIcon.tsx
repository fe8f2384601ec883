import {
  Braces,
  CodeXml,
  Database,
  FileCode,
  FlaskConical,
  GitBranch,
  Hammer,
  Package,
  Play,
  Rocket,
  ShieldCheck,
  Sparkles,
  Terminal,
  Trash2,
  Wrench,
  type LucideIcon,
} from "lucide-react";

// The names an action's `icon` may hold, in the order the action editor
// offers them. "Code2" is an older name of lucide's CodeXml icon.
export const actionIcons: ReadonlyArray<readonly [string, LucideIcon]> = [
  ["Terminal", Terminal],
  ["Play", Play],
  ["Rocket", Rocket],
  ["Code2", CodeXml],
  ["Database", Database],
  ["FileCode", FileCode],
  ["FlaskConical", FlaskConical],
  ["Hammer", Hammer],
  ["Package", Package],
  ["Sparkles", Sparkles],
  ["Trash2", Trash2],
  ["Wrench", Wrench],
  ["ShieldCheck", ShieldCheck],
  ["Braces", Braces],
  ["GitBranch", GitBranch],
];

export const actionIconNames: readonly string[] = actionIcons.map(([name]) => name);

const byName = new Map(actionIcons);

export function actionIconOf(name: string): LucideIcon {
  return byName.get(name) ?? Terminal;
}

export function ActionIcon({ name, size = 15 }: { name: string; size?: number }) {
  const Icon = actionIconOf(name);
  return <Icon size={size} strokeWidth={1.8} />;
}
