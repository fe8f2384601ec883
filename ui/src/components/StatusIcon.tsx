import { Activity, Check, Circle, X } from "lucide-react";

function iconOf(status: string) {
  switch (status) {
    case "running":
      return Activity;
    case "success":
      return Check;
    case "failed":
      return X;
    default:
      return Circle;
  }
}

export function StatusIcon({ status }: { status: string }) {
  const Icon = iconOf(status);
  return (
    <span className={`activity-icon ${status}`}>
      <Icon size={13} />
    </span>
  );
}
