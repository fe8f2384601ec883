// What the views, the project page and their rows may ask of the shell, one
// name per action. The shell provides one object for the life of the page
// whose entries call its latest handlers, so a row that reads it is not drawn
// again when the shell is; each failure ends in the shell's notification.
import { createContext, useContext } from "react";
import type { OpenTarget, Project, Run, RunRequest } from "../records";
import type { ViewName } from "./views";

/** The categories a group action starts; "Pull" means the fast-forward pull. */
export type GroupCategory = "Development" | "Build" | "Test" | "Pull";

export interface PageActions {
  /** Shows a view of the main area; the search and status filter start again. */
  navigate(view: ViewName): void;
  /** Opens the project page. */
  openProject(project: Project): void;
  /** Opens the review dialog on one request. */
  openReview(request: RunRequest): void;
  /** Opens the output drawer on the run. */
  showLogs(run: Run): void;
  stop(run: Run): void;
  /** Saves the project and puts it in the page state; a failure is shown, then passed on. */
  save(project: Project): Promise<Project>;
  open(project: Project, target: OpenTarget): void;
  url(text: string): void;
  copy(text: string): void;
  /** Asks who listens on the port and shows the port-ownership dialog. */
  inspectPort(port: number): void;
  /** Opens the add dialog in add mode. */
  addProject(): void;
  /** Opens the action editor on a new action of the project. */
  addAction(project: Project): void;
  /** Opens the removal dialog of the project. */
  askRemoval(project: Project): void;
  openPalette(): void;
  /** Reviews the action of that kind in each of the wendle's projects (it closes the group menu). */
  groupAction(category: GroupCategory): void;
  /** Stops every running run of the wendle's projects (it closes the group menu). */
  stopAll(): void;
  /** "Check Git status": refreshes the workspace (it closes the group menu). */
  checkGitStatus(): void;
}

export const PageActionsContext = createContext<PageActions | null>(null);

export function usePageActions(): PageActions {
  const actions = useContext(PageActionsContext);
  if (!actions) throw new Error("usePageActions needs the shell's PageActionsContext around it");
  return actions;
}
