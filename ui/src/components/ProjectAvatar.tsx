import { Anchor, Box, Braces, Layers, Network, ShieldCheck, type LucideIcon } from "lucide-react";
import type { Project } from "../records";

// The demo's sample projects carry their own icons; every other project
// shows Braces.
const avatarIcons: Record<string, LucideIcon> = {
  Quillmere: Anchor,
  Mossgate: Box,
  Harborwick: Network,
  Velloran: Layers,
  Cindral: ShieldCheck,
  Ferncastle: Braces,
};

export function avatarIconOf(name: string): LucideIcon {
  return Object.hasOwn(avatarIcons, name) ? avatarIcons[name] : Braces;
}

// The colour words a project's tile may carry. A stored colour is any text
// (older projects, or whatever save_project was handed), so only one of
// these words reaches the class attribute; anything else keeps the plain look.
const avatarColors: ReadonlySet<string> = new Set(["blue", "purple", "teal", "orange", "lime", "pink"]);

export function avatarColorOf(color: string): string {
  return avatarColors.has(color) ? color : "";
}

export function ProjectAvatar({ project, small = false }: { project: Project; small?: boolean }) {
  const Icon = avatarIconOf(project.name);
  const classes = ["project-icon", avatarColorOf(project.color), small ? "small" : ""].filter(Boolean).join(" ");
  return (
    <span className={classes}>
      <Icon size={small ? 17 : 23} strokeWidth={1.7} />
    </span>
  );
}
