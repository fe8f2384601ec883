import { GitBranch } from "lucide-react";
import type { Project } from "../records";

export function BranchChip({ project }: { project: Project }) {
  const { branch, changes } = project.git;
  return (
    <span className="branch">
      <GitBranch size={12} />
      {branch || "No repository"}
      {changes > 0 && <span className="dirty-dot" title={`${changes} uncommitted changes`} />}
    </span>
  );
}
