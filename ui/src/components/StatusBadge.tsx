// Shows both run statuses and the project status ("stopped" is only the
// latter's).
import { statusLabel } from "../runs/status_text";

export function StatusBadge({ status, label }: { status: string; label?: string }) {
  return (
    <span className={`status-badge ${status}`}>
      <span className="status-dot" />
      {label ?? statusLabel(status)}
    </span>
  );
}
