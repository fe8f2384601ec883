// The views of the main area, in sidebar order, with what the frame shows for
// each. "Settings" sits apart at the foot of the sidebar.
import {
  Activity,
  Folder,
  LayoutDashboard,
  Radio,
  Rocket,
  Settings,
  Terminal,
  type LucideIcon,
} from "lucide-react";

export type ViewName =
  | "The Wendle"
  | "Dashboard"
  | "Projects"
  | "Runs"
  | "Deployments"
  | "Activity"
  | "Settings";

export interface ViewEntry {
  name: ViewName;
  icon: LucideIcon;
  subtitle: string;
}

export const HOME_VIEW: ViewName = "The Wendle";

export const WORKSPACE_VIEWS: readonly ViewEntry[] = [
  { name: "The Wendle", icon: Radio, subtitle: "Every project. Every process. One place to call the shots." },
  { name: "Dashboard", icon: LayoutDashboard, subtitle: "A clear view of everything you’re building." },
  { name: "Projects", icon: Folder, subtitle: "Your projects, ready when you are." },
  { name: "Runs", icon: Terminal, subtitle: "Every command has a story. This is the record." },
  { name: "Deployments", icon: Rocket, subtitle: "From your machine to the world. Keep every release in sight." },
  { name: "Activity", icon: Activity, subtitle: "The pulse of your local workspace." },
];

export const SETTINGS_VIEW: ViewEntry = { name: "Settings", icon: Settings, subtitle: "Make yourself at home." };

export const ALL_VIEWS: readonly ViewEntry[] = [...WORKSPACE_VIEWS, SETTINGS_VIEW];

export function viewEntry(name: ViewName): ViewEntry {
  return ALL_VIEWS.find((entry) => entry.name === name) ?? ALL_VIEWS[0]!;
}
