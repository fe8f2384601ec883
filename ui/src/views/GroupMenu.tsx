// "Start all" and the group actions menu of the project views. Whether the
// menu is open lives with the page owner.
import { Ellipsis, GitBranch, Play, Square } from "lucide-react";
import type { GroupCategory } from "../app/group_actions";
import { useMenuFocus } from "../components/menu_focus";


const ENTRIES: ReadonlyArray<readonly [string, GroupCategory]> = [
  ["Start", "Development"],
  ["Build", "Build"],
  ["Test", "Test"],
  ["Pull", "Pull"],
];

export interface GroupMenuProps {
  groupMenuOpen: boolean;
  onGroupMenuChange: (open: boolean) => void;
  /** Runs the group action over the wendle's projects (it closes the menu). */
  onGroupAction: (category: GroupCategory) => void;
  /** Stops every running run of the wendle's projects (it closes the menu). */
  onStopAll: () => void;
  /** "Check Git status": refreshes the workspace. */
  onRefresh: () => void;
}

export function GroupMenu({ groupMenuOpen, onGroupMenuChange, onGroupAction, onStopAll, onRefresh }: GroupMenuProps) {
  const menu = useMenuFocus(groupMenuOpen, () => onGroupMenuChange(false));
  const fromMenu = (effect: () => void) => () => {
    menu.closeToButton();
    effect();
  };
  return (
    <div className="project-control-actions">
      <button type="button" className="start-all" onClick={() => onGroupAction("Development")}>
        <Play size={12} fill="currentColor" />
        Start all
      </button>
      <div className="menu-wrap" {...menu.wrapProps}>
        <button
          ref={menu.buttonRef}
          type="button"
          className="icon-btn"
          aria-label="Group actions"
          aria-expanded={groupMenuOpen}
          onClick={() => onGroupMenuChange(!groupMenuOpen)}
        >
          <Ellipsis size={17} />
        </button>
        {groupMenuOpen && (
          <>
            <button
              type="button"
              className="menu-dismiss"
              aria-label="Close group actions"
              tabIndex={-1}
              onClick={() => onGroupMenuChange(false)}
            />
            <div className="dropdown">
              {ENTRIES.map(([label, category]) => (
                <button key={category} type="button" onClick={fromMenu(() => onGroupAction(category))}>
                  {label} all
                  <Play size={12} />
                </button>
              ))}
              <button type="button" onClick={fromMenu(onStopAll)}>
                Stop all
                <Square size={12} />
              </button>
              <button type="button" onClick={fromMenu(onRefresh)}>
                Check Git status
                <GitBranch size={12} />
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
