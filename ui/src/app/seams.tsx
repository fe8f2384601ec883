// Where the dialogs, the drawer and the project page mount. The shell keeps
// their state and passes their handlers already; each seam is replaced by
// its component, with these props, when that component is built.
import { ArrowLeft } from "lucide-react";
import type { OpenTarget, Project, Run, RunRequest } from "../records";
import type { ViewName } from "./views";

export type { ReviewDialogProps } from "../dialogs/ReviewDialog";
export { ReviewDialog as ReviewDialogSeam } from "../dialogs/ReviewDialog";

export type { OutputDrawerProps } from "../drawer/OutputDrawer";
export { OutputDrawer as OutputDrawerSeam } from "../drawer/OutputDrawer";

export type { AddProjectDialogProps } from "../dialogs/AddProjectDialog";
export { AddProjectDialog as AddProjectDialogSeam } from "../dialogs/AddProjectDialog";

export type { ActionEditorProps } from "../dialogs/ActionEditor";
export { ActionEditor as ActionEditorSeam } from "../dialogs/ActionEditor";

export interface CommandPaletteProps {
  projects: readonly Project[];
  onClose: () => void;
  onRun: (request: RunRequest) => void;
  onOpen: (project: Project, target: OpenTarget) => void;
  onPage: (view: ViewName) => void;
  /** The group start of "Development" over the selected wendle. */
  onGroup: () => void;
}

/** Seam of `CommandPalette`. */
export function CommandPaletteSeam(_props: CommandPaletteProps) {
  return null;
}

export interface ProjectPageProps {
  project: Project;
  runs: readonly Run[];
  onBack: () => void;
  onRun: (request: RunRequest) => void;
  onSave: (project: Project) => Promise<Project>;
  onRemove: (project: Project) => void;
  onLogs: (run: Run) => void;
  onStop: (run: Run) => void;
  onOpen: (project: Project, target: OpenTarget) => void;
  onUrl: (url: string) => void;
  onCopy: (text: string) => void;
  onAddAction: (project: Project) => void;
}

/**
 * Seam of `ProjectPage`. Until the page is built it keeps the two ways out
 * of it that the shell owns, back and removal, so neither is unreachable.
 */
export function ProjectPageSeam({ project, onBack, onRemove }: ProjectPageProps) {
  return (
    <div>
      <button type="button" className="back-link" onClick={onBack}>
        <ArrowLeft size={14} /> All projects
      </button>
      <h1>{project.name}</h1>
      <div className="danger-zone">
        <h2>Remove project</h2>
        <button type="button" className="button danger-button" onClick={() => onRemove(project)}>
          Remove
        </button>
      </div>
    </div>
  );
}
