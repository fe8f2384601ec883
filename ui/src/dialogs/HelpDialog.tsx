import { Folder } from "lucide-react";
import { KeyCap } from "../components/KeyCap";
import { Modal } from "../components/Modal";

const SHORTCUTS: ReadonlyArray<readonly [string, string]> = [
  ["Open command center", "⌘ / Ctrl + K"],
  ["Navigate palette results", "↑ ↓"],
  ["Choose an action", "Enter"],
  ["Close a dialog", "Esc"],
];

export function HelpDialog({ onClose }: { onClose: () => void }) {
  return (
    <Modal title="Local command center." subtitle="A few shortcuts to keep things moving." onClose={onClose}>
      {SHORTCUTS.map(([label, keys]) => (
        <div key={label} className="help-row">
          <span>{label}</span>
          <KeyCap>{keys}</KeyCap>
        </div>
      ))}
      <div className="info-box">
        <Folder size={15} />
        <span>
          Register a project, approve its detected commands, then run it from a card or the command center. Click any
          activity to reopen its logs.
        </span>
      </div>
    </Modal>
  );
}
