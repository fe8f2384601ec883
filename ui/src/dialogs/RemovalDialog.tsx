// Asks before a project is unregistered. The removal itself is the shell's:
// on failure it shows the refusal and this dialog stays open.
import { Modal } from "../components/Modal";
import type { Project } from "../records";
import { Isolated } from "../components/VisibleControls";

// Once the project is removed, its page and the button that opened this
// dialog are gone: the focus goes to the project list of the view beneath.
const projectList = () => document.querySelector<HTMLElement>(".projects-section");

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
      } subtitle="Your files and command history will be kept." onClose={onClose} returnFocus={projectList}>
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
