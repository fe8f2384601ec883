import { Check, X } from "lucide-react";
import type { Notification } from "../page/useNotification";
import { VisibleControls } from "../components/VisibleControls";

export function Toast({ notification, onDismiss }: { notification: Notification; onDismiss: () => void }) {
  return (
    // Told by the page's one live region (frame/Announcer), which is there
    // before the notification appears; this one would be read twice or not at all.
    <div className={notification.error ? "toast error" : "toast"} role="status" aria-live="off">
      {notification.error ? <X size={15} /> : <Check size={15} />}
      <span>
        <VisibleControls text={notification.text} />
      </span>
      <button type="button" className="icon-btn" aria-label="Dismiss notification" onClick={onDismiss}>
        <X size={14} />
      </button>
    </div>
  );
}
