import { Modal } from "../components/Modal";

/** `owner` is the listener text the port-owner lookup answered; it comes from lsof, so it is shown as text only. */
export function PortOwnerDialog({ owner, onClose }: { owner: string; onClose: () => void }) {
  return (
    <Modal title="Port ownership" onClose={onClose}>
      <pre className="owner-output">{owner || "No listener found on this port."}</pre>
    </Modal>
  );
}
