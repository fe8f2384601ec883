import type { ReactNode } from "react";

export function KeyCap({ children }: { children: ReactNode }) {
  return <kbd>{children}</kbd>;
}
