// The history's project filter: "All projects", then every project by name.
// A selector of thousands of options costs a large part of a second to make
// and lay out, so until it is reached for (pointer, focus or key) it holds
// only "All projects" and the chosen project; its list is complete before
// it opens.
import { useMemo, useState } from "react";
import { flushSync } from "react-dom";
import type { Project } from "../records";
import { withVisibleControls } from "../text/bidi_controls";

export interface ProjectFilterProps {
  projects: readonly Project[];
  /** "all" or a project id. */
  value: string;
  onChange: (value: string) => void;
}

export function ProjectFilter({ projects, value, onChange }: ProjectFilterProps) {
  const [reached, setReached] = useState(false);
  const options = useMemo(
    () =>
      projects.map((project) => (
        <option key={project.id} value={project.id}>
          {withVisibleControls(project.name)}
        </option>
      )),
    [projects],
  );
  const chosen = reached ? undefined : projects.find((project) => project.id === value);
  // Drawn at once, so the browser opens (or steps through) the whole list.
  const reach = () => {
    if (!reached) flushSync(() => setReached(true));
  };
  return (
    <select
      aria-label="Filter history project"
      value={value}
      onPointerDown={reach}
      onFocus={reach}
      onKeyDown={reach}
      onChange={(event) => onChange(event.target.value)}
    >
      <option value="all">All projects</option>
      {reached
        ? options
        : chosen && (
            <option key={chosen.id} value={chosen.id}>
              {withVisibleControls(chosen.name)}
            </option>
          )}
    </select>
  );
}
