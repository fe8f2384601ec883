// "Start all" and the group actions menu of the project views. Whether the
// menu is open lives with the page owner.
import { GitBranch, Play, Square } from "lucide-react";
import type { GroupCategory } from "../page/page_actions";
import { usePageActions } from "../page/page_actions";
import { DropdownMenu } from "../components/DropdownMenu";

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
  return (
    <div className="project-control-actions">
      <button type="button" className="start-all" onClick={() => groupAction("Development")}>
        <Play size={12} fill="currentColor" />
        Start all
      </button>
      <DropdownMenu
        label="Group actions"
        closeLabel="Close group actions"
        open={groupMenuOpen}
        onOpenChange={onGroupMenuChange}
      >
        {(fromMenu) => (
          <>
            {ENTRIES.map(([label, category]) => (
              <button key={category} type="button" role="menuitem" onClick={fromMenu(() => groupAction(category))}>
                {label} all
                <Play size={12} />
              </button>
            ))}
            <button type="button" role="menuitem" onClick={fromMenu(stopAll)}>
              Stop all
              <Square size={12} />
            </button>
            <button type="button" role="menuitem" onClick={fromMenu(checkGitStatus)}>
              Check Git status
              <GitBranch size={12} />
            </button>
          </>
        )}
      </DropdownMenu>
    </div>
  );
}
