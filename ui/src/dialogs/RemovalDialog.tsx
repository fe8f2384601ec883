// Asks before a project is unregistered. The removal itself is the shell's:
// on failure it shows the refusal and this dialog stays open.
import { Modal } from "../components/Modal";
import type { Project } from "../records";
import { Isolated } from "../components/VisibleControls";

export function RemovalDialog({
  project,
  onClose,
  onRemove,
}: {
  project: Project;
  onClose: () => void;
  onRemove: (project: Project) => void;
}) {
  return (
    <Modal title={
        <>
          Remove <Isolated text={project.name} />?
        </>
      } subtitle="Your files and command history will be kept." onClose={onClose}>
      <p className="muted">This unregisters the project from Torvane. Running commands must be stopped first.</p>
      <div className="modal-footer">
        <button type="button" className="button secondary" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="button danger-button" onClick={() => onRemove(project)}>
          Remove project
        </button>
      </div>
    </Modal>
  );
}
