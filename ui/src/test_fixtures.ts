// Small projects and actions for the interface's tests.
import type { Preset, Project } from "./records";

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

/** The two builders with other defaults, for tests whose records all share them. */
export function withDefaults(presetDefaults: Partial<Preset>, projectDefaults: Partial<Project>) {
  return {
    preset: (id: string, fields: Partial<Preset> = {}) => preset(id, { ...presetDefaults, ...fields }),
    project: (id: string, fields: Partial<Project> = {}) => project(id, { ...projectDefaults, ...fields }),
  };
}
