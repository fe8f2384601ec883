// "Start all" and the group actions menu of the project views. Whether the
// menu is open lives with the page owner.
import { Ellipsis, GitBranch, Play, Square } from "lucide-react";
import type { GroupCategory } from "../app/group_actions";
import { usePageActions } from "../app/page_actions_context";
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
}

export function GroupMenu({ groupMenuOpen, onGroupMenuChange }: GroupMenuProps) {
  const { groupAction, stopAll, checkGitStatus } = usePageActions();
  const menu = useMenuFocus(groupMenuOpen, () => onGroupMenuChange(false));
  const fromMenu = (effect: () => void) => () => {
    menu.closeToButton();
    effect();
  };
  return (
    <div className="project-control-actions">
      <button type="button" className="start-all" onClick={() => groupAction("Development")}>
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
                <button key={category} type="button" onClick={fromMenu(() => groupAction(category))}>
                  {label} all
                  <Play size={12} />
                </button>
              ))}
              <button type="button" onClick={fromMenu(stopAll)}>
                Stop all
                <Square size={12} />
              </button>
              <button type="button" onClick={fromMenu(checkGitStatus)}>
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
