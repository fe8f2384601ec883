import type { ReactNode } from "react";

export function DetailLine({ label, children }: { label: ReactNode; children?: ReactNode }) {
  return (
    <div className="detail-line">
      <span>{label}</span>
      <span>{children}</span>
    </div>
  );
}
