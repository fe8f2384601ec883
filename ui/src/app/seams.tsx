// Where the dialogs, the drawer and the project page mount. The shell keeps
// their state and passes their handlers already; each seam is replaced by
// its component, with these props, when that component is built.

export type { ReviewDialogProps } from "../dialogs/ReviewDialog";
export { ReviewDialog as ReviewDialogSeam } from "../dialogs/ReviewDialog";

export type { OutputDrawerProps } from "../drawer/OutputDrawer";
export { OutputDrawer as OutputDrawerSeam } from "../drawer/OutputDrawer";

export type { AddProjectDialogProps } from "../dialogs/AddProjectDialog";
export { AddProjectDialog as AddProjectDialogSeam } from "../dialogs/AddProjectDialog";

export type { ActionEditorProps } from "../dialogs/ActionEditor";
export { ActionEditor as ActionEditorSeam } from "../dialogs/ActionEditor";

export type { CommandPaletteProps } from "../dialogs/CommandPalette";
export { CommandPalette as CommandPaletteSeam } from "../dialogs/CommandPalette";

export type { ProjectPageProps } from "../project/ProjectPage";
export { ProjectPage as ProjectPageSeam } from "../project/ProjectPage";
