// The one notification of the page. Setting one replaces what is shown and
// starts its own full display time; the dismiss button clears it at once.
import { useCallback, useEffect, useState } from "react";

export const NOTIFICATION_MS = 6_000;

/** What the page tells: a text, in the error look or the normal one. */
export interface Notification {
  text: string;
  error: boolean;
}

export function useNotification(): {
  notification: Notification | null;
  notify: (text: string, error?: boolean) => void;
  dismiss: () => void;
} {
  const [notification, setNotification] = useState<Notification | null>(null);

  // A fresh object for every notification, so the same text shown twice
  // still restarts the time.
  const notify = useCallback((text: string, error = false) => setNotification({ text, error }), []);
  const dismiss = useCallback(() => setNotification(null), []);

  useEffect(() => {
    if (!notification) return;
    const timer = setTimeout(() => setNotification(null), NOTIFICATION_MS);
    return () => clearTimeout(timer);
  }, [notification]);

  return { notification, notify, dismiss };
}
