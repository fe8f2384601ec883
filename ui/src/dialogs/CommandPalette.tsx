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
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { usePageActions, type PageActions } from "../page/page_actions";
import type { ViewName } from "../page/views";
import { KeyCap } from "../components/KeyCap";
import { Modal } from "../components/Modal";
import { VisibleControls } from "../components/VisibleControls";
import type { OpenTarget, Preset, Project } from "../records";
import { hasWebAddress } from "../records/repository";

export interface CommandPaletteProps {
  projects: readonly Project[];
  onClose: () => void;
}

export interface PaletteEntry {
  label: string;
  secondary: string;
  icon: LucideIcon;
  run: () => void;
  /** The label, a blank and the secondary line in lower case: what a query is looked for in. */
  text: string;
}

const VIEWS: readonly ViewName[] = ["The Wendle", "Projects", "Runs", "Deployments"];
const TARGETS: readonly OpenTarget[] = ["terminal", "editor", "repository"];
export const SHOWN_AT_MOST = 18;

/** What the entries ask of the shell. */
type EntryActions = Pick<PageActions, "navigate" | "groupAction" | "openReview" | "open">;

function entry(label: string, secondary: string, icon: LucideIcon, run: () => void): PaletteEntry {
  return { label, secondary, icon, run, text: `${label} ${secondary}`.toLowerCase() };
}

/** An action's second line: its category, description and command, leaving out an empty description. */
export function actionLine(preset: Pick<Preset, "category" | "description" | "command">): string {
  return [preset.category, preset.description ?? "", preset.command].filter((part, index) => index !== 1 || part.trim() !== "").join(" · ");
}

export function paletteEntries(projects: readonly Project[], actions: EntryActions): PaletteEntry[] {
  const entries: PaletteEntry[] = VIEWS.map((view) =>
    entry(`Go to ${view}`, "Navigation", ArrowRight, () => actions.navigate(view)),
  );
  // The group start over the selected wendle.
  entries.push(
    entry("Start all development servers", "All projects", Play, () => actions.groupAction("Development")),
  );
  for (const project of projects) {
    for (const preset of project.commands) {
      entries.push(
        entry(
          `${project.name} · ${preset.name}`,
          actionLine(preset),
          Terminal,
          () => actions.openReview({ project, preset }),
        ),
      );
    }
    for (const target of TARGETS) {
      // Only a web address can be opened; an origin over SSH or on disk has none.
      if (target === "repository" && !hasWebAddress(project)) continue;
      entries.push(
        entry(`Open ${target} · ${project.name}`, project.path, GitBranch, () => actions.open(project, target)),
      );
    }
  }
  return entries;
}

/** The first entries that hold the query; the search stops once it has found enough. */
export function shownEntries(entries: readonly PaletteEntry[], query: string): PaletteEntry[] {
  const text = query.toLowerCase();
  const shown: PaletteEntry[] = [];
  for (const candidate of entries) {
    if (!candidate.text.includes(text)) continue;
    shown.push(candidate);
    if (shown.length === SHOWN_AT_MOST) break;
  }
  return shown;
}

/** The selected position after Down (+1) or Up (-1), kept within the shown entries. */
export function movedSelection(selected: number, by: number, count: number): number {
  return Math.max(0, Math.min(count - 1, selected + by));
}

export function CommandPalette({ projects, onClose }: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const listId = useId();
  const optionId = (position: number) => `${listId}-${position}`;

  // The page actions stay one object, so the list (one entry per action and
  // open target of every project: tens of thousands in a large workspace) is
  // built again only when the projects change.
  const actions = usePageActions();
  const entries = useMemo(() => paletteEntries(projects, actions), [projects, actions]);
  const shown = useMemo(() => shownEntries(entries, query), [entries, query]);

  // The list is shorter than its entries: the selected one is kept in
  // sight as the arrow keys move it (the pointer only selects what it is
  // over, which is in sight already).
  const listRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    listRef.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.scrollIntoView({ block: "nearest" });
  }, [selected, shown]);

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
        {/* The focus stays in the field; the list's selected entry is told
            to assistive technology as the active one. */}
        <input
          role="combobox"
          aria-expanded={shown.length > 0}
          aria-controls={shown.length > 0 ? listId : undefined}
          aria-autocomplete="list"
          aria-activedescendant={shown[selected] ? optionId(selected) : undefined}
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
          <div ref={listRef} id={listId} role="listbox" aria-label="Commands">
            {shown.map((entry, position) => {
              const Icon = entry.icon;
              return (
                // Reached by the arrow keys from the field, not by Tab.
                <button
                  key={`${position}-${entry.label}`}
                  id={optionId(position)}
                  type="button"
                  role="option"
                  aria-selected={position === selected}
                  tabIndex={-1}
                  className={position === selected ? "selected" : undefined}
                  onMouseEnter={() => setSelected(position)}
                  onClick={() => choose(position)}
                >
                  <Icon size={15} />
                  <span>
                    <strong>
                      <VisibleControls text={entry.label} />
                    </strong>
                    <small>
                      <VisibleControls text={entry.secondary} />
                    </small>
                  </span>
                  <ChevronRight size={14} />
                </button>
              );
            })}
          </div>
        )}
      </div>
      <div className="palette-footer">
        <Command size={12} /> Your whole workspace, one command away.
        <span>↑ ↓ navigate · ↵ select</span>
      </div>
    </Modal>
  );
}
