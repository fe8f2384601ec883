// Shows both run statuses and the project status ("stopped" is only the
// latter's); a status this table does not know is shown as it is.
const statusLabels: Record<string, string> = {
  running: "Running",
  failed: "Failed",
  stopped: "Stopped",
  success: "Succeeded",
  queued: "Queued",
  preflighting: "Preflighting",
  awaiting_confirmation: "Awaiting confirmation",
  starting: "Starting",
  cancelled: "Cancelled",
  timed_out: "Timed out",
  interrupted: "Interrupted",
};

export function statusLabel(status: string): string {
  return Object.hasOwn(statusLabels, status) ? statusLabels[status] : status;
}

export function StatusBadge({ status, label }: { status: string; label?: string }) {
  return (
    <span className={`status-badge ${status}`}>
      <span className="status-dot" />
      {label ?? statusLabel(status)}
    </span>
  );
}
