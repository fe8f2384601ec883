// "Command center": the keyboard way to every view, the group start and
// every action and open target of every project. It closes itself before
// running the chosen entry, so what the entry opens is not covered by it.
import {
  ArrowRight,
  ChevronRight,
  Command,
  GitBranch,
  Play,
  Search,
  Terminal,
  type LucideIcon,
} from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import type { ViewName } from "../app/views";
import { KeyCap } from "../components/KeyCap";
import { Modal } from "../components/Modal";
import type { OpenTarget, Project, RunRequest } from "../records";

export interface CommandPaletteProps {
  projects: readonly Project[];
  onClose: () => void;
  onRun: (request: RunRequest) => void;
  onOpen: (project: Project, target: OpenTarget) => void;
  onPage: (view: ViewName) => void;
  /** The group start of "Development" over the selected wendle. */
  onGroup: () => void;
}

export interface PaletteEntry {
  label: string;
  secondary: string;
  icon: LucideIcon;
  run: () => void;
}

const VIEWS: readonly ViewName[] = ["The Wendle", "Projects", "Runs", "Deployments"];
const TARGETS: readonly OpenTarget[] = ["terminal", "editor", "repository"];
export const SHOWN_AT_MOST = 18;

type EntryHandlers = Omit<CommandPaletteProps, "projects" | "onClose">;

export function paletteEntries(projects: readonly Project[], handlers: EntryHandlers): PaletteEntry[] {
  const entries: PaletteEntry[] = VIEWS.map((view) => ({
    label: `Go to ${view}`,
    secondary: "Navigation",
    icon: ArrowRight,
    run: () => handlers.onPage(view),
  }));
  entries.push({
    label: "Start all development servers",
    secondary: "All projects",
    icon: Play,
    run: handlers.onGroup,
  });
  for (const project of projects) {
    for (const preset of project.commands) {
      entries.push({
        label: `${project.name} · ${preset.name}`,
        secondary: `${preset.category} · ${preset.description ?? ""} · ${preset.command}`,
        icon: Terminal,
        run: () => handlers.onRun({ project, preset }),
      });
    }
    for (const target of TARGETS) {
      entries.push({
        label: `Open ${target} · ${project.name}`,
        secondary: project.path,
        icon: GitBranch,
        run: () => handlers.onOpen(project, target),
      });
    }
  }
  return entries;
}

export function shownEntries(entries: readonly PaletteEntry[], query: string): PaletteEntry[] {
  const text = query.toLowerCase();
  return entries
    .filter((entry) => `${entry.label} ${entry.secondary}`.toLowerCase().includes(text))
    .slice(0, SHOWN_AT_MOST);
}

/** The selected position after Down (+1) or Up (-1), kept within the shown entries. */
export function movedSelection(selected: number, by: number, count: number): number {
  return Math.max(0, Math.min(count - 1, selected + by));
}

export function CommandPalette({ projects, onClose, onRun, onOpen, onPage, onGroup }: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);

  const shown = shownEntries(paletteEntries(projects, { onRun, onOpen, onPage, onGroup }), query);

  const choose = (position: number) => {
    const entry = shown[position];
    if (!entry) return;
    onClose();
    entry.run();
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setSelected((current) => movedSelection(current, event.key === "ArrowDown" ? 1 : -1, shown.length));
    } else if (event.key === "Enter") {
      event.preventDefault();
      choose(selected);
    }
  };

  return (
    <Modal title="Command center" onClose={onClose} wide>
      <div className="palette-search">
        <Search size={17} />
        <input
          aria-label="Search commands"
          placeholder="What would you like to do?"
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            setSelected(0);
          }}
          onKeyDown={onKey}
        />
        <KeyCap>esc</KeyCap>
      </div>
      <div className="palette-results">
        {shown.length === 0 ? (
          <p>No matching commands. Try a project name.</p>
        ) : (
          shown.map((entry, position) => {
            const Icon = entry.icon;
            return (
              <button
                key={`${position}-${entry.label}`}
                type="button"
                className={position === selected ? "selected" : undefined}
                onMouseEnter={() => setSelected(position)}
                onClick={() => choose(position)}
              >
                <Icon size={15} />
                <span>
                  <strong>{entry.label}</strong>
                  <small>{entry.secondary}</small>
                </span>
                <ChevronRight size={14} />
              </button>
            );
          })
        )}
      </div>
      <div className="palette-footer">
        <Command size={12} /> Your whole workspace, one command away.
        <span>↑ ↓ navigate · ↵ select</span>
      </div>
    </Modal>
  );
}
