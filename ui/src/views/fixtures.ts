// Small projects for the view tests.
import type { Preset, Project } from "../records";

export function preset(id: string, fields: Partial<Preset> = {}): Preset {
  return {
    id,
    name: id,
    command: `npm run ${id}`,
    cwd: ".",
    category: "Build",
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
    packageManager: "npm",
    git: { branch: "main", commit: "", message: "", remote: "", changes: 0, ahead: 0, behind: 0 },
    commands: [],
    favorite: false,
    group: "Core",
    color: "blue",
    envFiles: [],
    ...fields,
  };
}
