// For a panel that is not a dialog (the output drawer): what had the focus
// when it opened gets it back when it closes, unless the focus has moved
// on to something that is still there.
import { useEffect } from "react";

export function useFocusReturn(): void {
  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    return () => {
      const current = document.activeElement;
      const lost = current === null || current === document.body;
      if (lost && opener?.isConnected) opener.focus();
    };
  }, []);
}
