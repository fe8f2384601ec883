// The project's actions by category, with their ordering (drag, or the move
// buttons from the keyboard), pins, menu and runs, and the suggested actions
// that may be added to them.
import {
  ArrowDown,
  ArrowUp,
  GitBranch,
  GripVertical,
  Pencil,
  Play,
  Plus,
  Star,
  Trash2,
} from "lucide-react";
import { useLayoutEffect, useRef, useState, type DragEvent } from "react";
import { usePageActions } from "../page/page_actions";
import { ActionIcon } from "../components/ActionIcon";
import { ClockText } from "../components/ClockText";
import { DropdownMenu } from "../components/DropdownMenu";
import { SectionHeading } from "../components/SectionHeading";
import type { Preset, Project, Run } from "../records";
import { runningRunOf } from "../runs/running";
import {
  actionGroups,
  actionLine,
  categoryOf,
  deleted,
  droppedAction,
  duplicated,
  movedAction,
  pinToggled,
  sortedActions,
} from "./actions";
import { Isolated, VisibleControls } from "../components/VisibleControls";
import { useFocusKeeper } from "../components/useFocusKeeper";
import { withVisibleControls } from "../text/bidi_controls";

export interface ActionsTabProps {
  project: Project;
  /** The project's runs, newest first. */
  projectRuns: readonly Run[];
  suggestions: readonly Preset[];
  /** Saves the changed project; a failure has been reported already. */
  onSave: (project: Project) => void;
  onEdit: (preset: Preset) => void;
  onViewHistory: (preset: Preset) => void;
  onScan: () => void;
  /** Adds the suggestion at this position of `suggestions`. */
  onAddSuggestion: (index: number) => void;
}

export function ActionsTab(props: ActionsTabProps) {
  const { project, projectRuns, suggestions, onSave } = props;
  const { openReview, addAction } = usePageActions();
  // Set by a drag that started on one of these rows and cleared when that
  // drag ends, so a drop of anything else (a file, text from another
  // window) finds it empty.
  const [draggedId, setDraggedId] = useState("");
  const [menuId, setMenuId] = useState("");

  const sorted = sortedActions(project);
  const groups = actionGroups(sorted);

  // A control that goes hands the focus on. When its action is still listed
  // (a move button that became disabled), to the nearest usable control of
  // the same row. When the action was deleted, to the Run of the next action,
  // else of the previous one, else to the list: never to the next row's
  // Delete, where a second Enter would delete another action.
  const listRef = useRef<HTMLDivElement>(null);
  const shownOrder = useRef<string[]>([]);
  useFocusKeeper(listRef, (lost) => {
    const list = listRef.current;
    const lostRow = lost.closest<HTMLElement>("[data-action-id]");
    const id = lostRow?.dataset.actionId;
    if (!list || !lostRow || id === undefined) return list;
    const rowOf = (actionId: string) =>
      Array.from(list.querySelectorAll<HTMLElement>("[data-action-id]")).find(
        (candidate) => candidate.dataset.actionId === actionId,
      );
    const own = rowOf(id);
    if (own) {
      const position = Array.from(lostRow.querySelectorAll("button")).indexOf(lost as HTMLButtonElement);
      const nearest = Array.from(own.querySelectorAll<HTMLButtonElement>("button"))
        .map((control, at) => ({ control, distance: Math.abs(at - position) }))
        .filter(({ control }) => !control.disabled)
        .sort((a, b) => a.distance - b.distance)[0];
      return nearest?.control ?? list;
    }
    const order = shownOrder.current;
    const at = order.indexOf(id);
    const neighbour = [...order.slice(at + 1), ...order.slice(0, Math.max(at, 0)).reverse()]
      .map(rowOf)
      .find((candidate) => candidate !== undefined);
    return neighbour?.querySelector<HTMLButtonElement>("[data-run-action]") ?? list;
  });
  useLayoutEffect(() => {
    shownOrder.current = groups.flatMap((group) => group.actions.map((preset) => preset.id));
  });

  const save = (changed: Project | null) => {
    if (changed) onSave(changed);
  };
  const move = (preset: Preset, by: number) => {
    const from = sorted.indexOf(preset);
    save(movedAction(project, sorted, from, from + by));
  };

  // Every row takes a drop, so a file let go over the list is never opened
  // by the browser in place of the page; only a drag of a row moves.
  const allowDrop = (event: DragEvent) => event.preventDefault();
  const drop = (target: Preset) => (event: DragEvent) => {
    event.preventDefault();
    save(droppedAction(project, sorted, draggedId, target.id));
    setDraggedId("");
  };
  const startDrag = (preset: Preset) => (event: DragEvent) => {
    event.dataTransfer.effectAllowed = "move";
    // Some browsers start a drag only with data set.
    event.dataTransfer.setData("text/plain", preset.name);
    setDraggedId(preset.id);
  };

  const row = (preset: Preset) => {
    const label = withVisibleControls(preset.name);
    const position = sorted.indexOf(preset);
    const running = runningRunOf(projectRuns, project.id, preset.id);
    const classes = ["command-row", "project-action-row", preset.dangerous ? "dangerous-action" : ""];
    return (
      <div
        key={preset.id}
        data-action-id={preset.id}
        className={classes.filter(Boolean).join(" ")}
        draggable
        onDragStart={startDrag(preset)}
        onDragEnd={() => setDraggedId("")}
        onDragOver={allowDrop}
        onDrop={drop(preset)}
      >
        <GripVertical size={15} />
        <span className="command-type">
          <ActionIcon name={preset.icon ?? "Terminal"} size={17} />
        </span>
        <div className="command-row-info">
          <strong>
            <Isolated text={preset.name} />
            {preset.dangerous && <span className="danger-action-label">DANGEROUS</span>}
          </strong>
          {preset.description && (
            <p className="action-description">
              <VisibleControls text={preset.description} />
            </p>
          )}
          <code>
            <VisibleControls text={preset.command} />
          </code>
          <small>
            <ClockText text={(now) => actionLine(preset, projectRuns, now)} />
          </small>
        </div>
        <span className="tag">{categoryOf(preset)}</span>
        <span className="tag">{preset.environment}</span>
        <button
          type="button"
          className="icon-btn"
          aria-label={`Move ${label} up`}
          disabled={position === 0}
          onClick={() => move(preset, -1)}
        >
          <ArrowUp size={14} />
        </button>
        <button
          type="button"
          className={preset.pinned ? "icon-btn pin-button selected" : "icon-btn pin-button"}
          title={preset.pinned ? "Unpin action" : "Pin action"}
          aria-label={preset.pinned ? `Unpin ${label}` : `Pin ${label}`}
          onClick={() => save(pinToggled(project, preset.id))}
        >
          <Star size={14} fill={preset.pinned ? "currentColor" : "none"} />
        </button>
        <button
          type="button"
          className="icon-btn"
          aria-label={`Move ${label} down`}
          disabled={position === sorted.length - 1}
          onClick={() => move(preset, 1)}
        >
          <ArrowDown size={14} />
        </button>
        <button type="button" className="icon-btn" aria-label={`Edit ${label}`} onClick={() => props.onEdit(preset)}>
          <Pencil size={14} />
        </button>
        <button
          type="button"
          className="icon-btn danger"
          aria-label={`Delete ${label}`}
          onClick={() => save(deleted(project, preset.id))}
        >
          <Trash2 size={14} />
        </button>
        <button
          type="button"
          className="button secondary small"
          data-run-action
          aria-label={`${running ? "Restart" : "Run"} ${label}`}
          onClick={() => openReview({ project, preset, restart: running })}
        >
          <Play size={13} /> {running ? "Restart" : "Run"}
        </button>
        <DropdownMenu
          label={`More options for ${label}`}
          closeLabel="Close action options"
          open={menuId === preset.id}
          onOpenChange={(open) => setMenuId(open ? preset.id : "")}
          className="action-dropdown"
          iconSize={15}
        >
          {(fromMenu) => (
            <>
              <button type="button" role="menuitem" onClick={fromMenu(() => props.onEdit(preset))}>
                Edit
              </button>
              <button type="button" role="menuitem" onClick={fromMenu(() => save(duplicated(project, preset.id)))}>
                Duplicate
              </button>
              <button type="button" role="menuitem" onClick={fromMenu(() => save(pinToggled(project, preset.id)))}>
                {preset.pinned ? "Unpin" : "Pin to toolbar"}
              </button>
              <button type="button" role="menuitem" onClick={fromMenu(() => props.onViewHistory(preset))}>
                View history
              </button>
              <button type="button" role="menuitem" onClick={fromMenu(() => save(deleted(project, preset.id)))}>
                Delete
              </button>
            </>
          )}
        </DropdownMenu>
      </div>
    );
  };

  return (
    <>
      <section>
        <SectionHeading title="Project actions" count={project.commands.length}>
          <button type="button" className="button secondary small" onClick={() => addAction(project)}>
            <Plus size={13} /> Add action
          </button>
        </SectionHeading>
        <p>
          Your project controls, ready to run. Drag actions to reorder; pin favorites to the project toolbar.
        </p>
        <div ref={listRef} className="command-list" tabIndex={-1} aria-label="Project actions">
          {groups.map((group) => (
            <div key={group.category} className="action-group">
              <div className="action-group-heading">
                {group.category} <span>{group.actions.length}</span>
              </div>
              {group.actions.map(row)}
            </div>
          ))}
        </div>
      </section>

      <section className="suggested-actions">
        <SectionHeading title="Suggested actions" count={suggestions.length}>
          <button type="button" className="text-link" onClick={props.onScan}>
            <GitBranch size={13} /> Scan scripts
          </button>
        </SectionHeading>
        <p>Detected from project scripts and tools. Add only what you want; suggestions never run automatically.</p>
        {suggestions.length > 0 ? (
          <div className="suggestion-list">
            {suggestions.map((suggestion, index) => (
              <div key={`${index}-${suggestion.id}`} className="suggestion-row">
                <ActionIcon name={suggestion.icon ?? "Terminal"} />
                <div>
                  <strong>
                    <Isolated text={suggestion.name} />
                  </strong>
                  <code>
                    <VisibleControls text={suggestion.command} />
                  </code>
                </div>
                <span className="tag">{categoryOf(suggestion)}</span>
                <button
                  type="button"
                  className="button secondary small"
                  aria-label={`Add ${withVisibleControls(suggestion.name)}`}
                  onClick={() => props.onAddSuggestion(index)}
                >
                  <Plus size={13} /> Add
                </button>
              </div>
            ))}
          </div>
        ) : (
          <p className="no-suggestions">
            No new scripts found. Scripts in <code>scripts/</code>, <code>tools/</code>, and <code>bin/</code> appear
            here when available.
          </p>
        )}
      </section>
    </>
  );
}
