// Small projects and actions for the shell's tests.
import type { Preset, Project } from "../records";

export function preset(id: string, fields: Partial<Preset> = {}): Preset {
  return {
    id,
    name: id,
    command: `npm run ${id}`,
    cwd: "",
    category: "Development",
    environment: "Local",
    confirmation: false,
    persistent: false,
    concurrent: false,
    env: {},
    ...fields,
  };
}

export function project(id: string, fields: Partial<Project> = {}): Project {
  return {
    id,
    name: id,
    path: `/code/${id}`,
    description: "",
    technologies: [],
    packageManager: "",
    git: { branch: "main", commit: "", message: "", remote: "", changes: 0, ahead: 0, behind: 0 },
    commands: [],
    favorite: false,
    group: "Core",
    color: "blue",
    envFiles: [],
    ...fields,
  };
}
