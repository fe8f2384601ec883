import { Spade } from "lucide-react";

export function BrandMark({ small = false }: { small?: boolean }) {
  return (
    <span className={small ? "brand-mark small" : "brand-mark"}>
      <Spade size={small ? 16 : 23} strokeWidth={1.5} fill="currentColor" />
    </span>
  );
}
