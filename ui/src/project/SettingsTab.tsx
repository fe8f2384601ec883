// The project's name, group and description, and its removal.
import { useId } from "react";
import { usePageActions } from "../page/page_actions";
import type { Project } from "../records";

const DEFAULT_GROUP = "My projects";

export interface SettingsFields {
  name: string;
  group: string;
  description: string;
}

/** The project as "Save changes" stores it. */
export function withSettings(project: Project, fields: SettingsFields): Project {
  return {
    ...project,
    name: fields.name.trim(),
    group: fields.group.trim() || DEFAULT_GROUP,
    description: fields.description,
  };
}

export interface SettingsTabProps {
  project: Project;
  /** Kept by the page, so typing outlives a switch of tabs and a save from elsewhere. */
  fields: SettingsFields;
  onFieldsChange: (fields: SettingsFields) => void;
  /** Saves the changed project; a failure has been reported already. */
  onSave: (project: Project) => void;
}

export function SettingsTab({ project, fields, onFieldsChange, onSave }: SettingsTabProps) {
  const ids = useId();
  const { askRemoval } = usePageActions();
  const change = (field: Partial<SettingsFields>) => onFieldsChange({ ...fields, ...field });
  return (
    <div className="panel settings-panel">
      <h2>Project configuration</h2>
      <label className="field-label" htmlFor={`${ids}-name`}>
        Project name
      </label>
      <input id={`${ids}-name`} value={fields.name} onChange={(event) => change({ name: event.target.value })} />
      <label className="field-label" htmlFor={`${ids}-group`}>
        Wendle / group
      </label>
      <input id={`${ids}-group`} value={fields.group} onChange={(event) => change({ group: event.target.value })} />
      <label className="field-label" htmlFor={`${ids}-description`}>
        Description
      </label>
      <textarea
        id={`${ids}-description`}
        rows={3}
        value={fields.description}
        onChange={(event) => change({ description: event.target.value })}
      />
      <button
        type="button"
        className="button primary"
        disabled={fields.name.trim() === ""}
        onClick={() => onSave(withSettings(project, fields))}
      >
        Save changes
      </button>
      <div className="danger-zone">
        <h3>Remove project</h3>
        <p>Removes registration only. Your files and command history stay on disk.</p>
        <button type="button" className="button danger-button" onClick={() => askRemoval(project)}>
          Remove
        </button>
      </div>
    </div>
  );
}
