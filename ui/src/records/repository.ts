import type { Project } from "./index";

/**
 * Whether the project has a repository address to open: the engine keeps
 * origin's address only when it is a web address (an origin over SSH or on
 * disk leaves it empty), and opening an empty one can only fail.
 */
export function hasWebAddress(project: Pick<Project, "git">): boolean {
  return project.git.remote !== "";
}
