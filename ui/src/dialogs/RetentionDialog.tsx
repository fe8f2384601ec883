// Asks before a smaller retention deletes completed runs for good; the
// retention is changed only by its confirm button.
import { Modal } from "../components/Modal";
import { RUN_LIST_BOUND } from "../runs/merge";
import type { RetentionCut } from "../views/retention";

function runsText(count: number): string {
  return count === 1 ? "1 completed run" : `${count} completed runs`;
}

export function RetentionDialog({
  count,
  cut,
  onClose,
  onConfirm,
}: {
  count: number;
  /** What the change deletes; null when nothing (any more). */
  cut: RetentionCut | null;
  onClose: () => void;
  onConfirm: (count: number) => void;
}) {
  const deleted = cut?.deleted ?? 0;
  const what =
    cut === null
      ? "No completed run will be deleted."
      : cut.exact
        ? `${runsText(deleted)} will be deleted for good, oldest first.`
        : `Up to ${runsText(deleted)} will be deleted for good, oldest first (the list shows the newest ${RUN_LIST_BOUND}).`;
  return (
    <Modal title={`Keep ${count} completed runs?`} subtitle="Active records are preserved." onClose={onClose}>
      <p className="muted">{what}</p>
      <div className="modal-footer">
        <button type="button" className="button secondary" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="button danger-button"
          onClick={() => {
            onClose();
            onConfirm(count);
          }}
        >
          {cut === null ? `Keep ${count}` : cut.exact ? `Delete ${runsText(deleted)}` : "Delete older runs"}
        </button>
      </div>
    </Modal>
  );
}
