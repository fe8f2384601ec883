// The one form in which an action of a project is created or changed. The
// form holds the whole action; saving checks what the page can explain at
// once and hands the whole project to the shell's save handler, whose
// refusal (the native side's own text) stays in the form with the input.
import { Check } from "lucide-react";
import { useId, useState, type FormEvent } from "react";
import { errorText } from "../bridge/errors";
import { actionIconNames } from "../components/ActionIcon";
import { Modal } from "../components/Modal";
import type { ConfirmationMode, ExecutionPolicy, Preset, Project } from "../records";
import { newAction } from "../records/new_action";
import {
  bindingsText,
  CATEGORIES,
  CONCURRENCY_CHOICES,
  CONFIRMATION_MODES,
  ENVIRONMENTS,
  fromSuggestion,
  linesOf,
  linesText,
  MAX_TIMEOUT_SECONDS,
  projectToSave,
  RISK_CHOICES,
  shownRisk,
  shortcutInput,
  shownConfirmationMode,
  timeoutInput,
  withConfirmationMode,
  withPolicy,
  type LineListField,
} from "./action_form";
import { Isolated } from "../components/VisibleControls";
import { withVisibleControls } from "../text/bidi_controls";

export interface ActionEditorProps {
  project: Project;
  /** The action to edit; absent for a new one. */
  command?: Preset;
  onClose: () => void;
  /** The shell's save handler; fails with the error it has shown. */
  onSave: (project: Project) => Promise<Project>;
}

const LINE_LISTS: ReadonlyArray<readonly [LineListField, string]> = [
  ["requiredTools", "Required tools"],
  ["requiredFiles", "Required files or scripts"],
  ["requiredEnv", "Required environment names"],
  ["expectedArtifacts", "Expected artifacts (backed up before overwrite)"],
];

const POLICY_TEXTS: ReadonlyArray<readonly ["deploymentBranch" | "impact" | "rollback", string]> = [
  ["deploymentBranch", "Required deployment branch"],
  ["impact", "Potential impact / affected resources"],
  ["rollback", "Rollback or backup instructions"],
];

const FLAGS: ReadonlyArray<readonly ["dangerous" | "pinned" | "persistent" | "concurrent", string]> = [
  ["dangerous", "Dangerous action · type the project name to confirm"],
  ["pinned", "Pin to the project toolbar"],
  ["persistent", "Long-running process"],
  ["concurrent", "Allow concurrent runs"],
];

function blankAction(): Preset {
  return newAction("", "", "Custom");
}

export function ActionEditor({ project, command, onClose, onSave }: ActionEditorProps) {
  const ids = useId();
  const id = (name: string) => `${ids}-${name}`;
  const [form, setForm] = useState<Preset>(() => (command ? structuredClone(command) : blankAction()));
  const [bindings, setBindings] = useState(() => bindingsText(command?.env ?? {}));
  const [error, setError] = useState("");
  const suggestions = project.suggestions ?? [];
  const policy: ExecutionPolicy = form.policy ?? {};

  const change = (fields: Partial<Preset>) => setForm((current) => ({ ...current, ...fields }));
  const changePolicy = (fields: Partial<ExecutionPolicy>) => setForm((current) => withPolicy(current, fields));

  const chooseSuggestion = (index: string) => {
    const suggestion = suggestions[Number(index)];
    if (index === "" || !suggestion) return;
    setForm(fromSuggestion(suggestion, command));
    setBindings(bindingsText(suggestion.env));
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    try {
      await onSave(projectToSave(project, form, bindings, command));
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return (
    <Modal
      title={command ? "Edit project action" : "Create a project action"}
      subtitle={
        <>
          Configure an action for <Isolated text={project.name} />.
        </>
      }
      onClose={onClose}
    >
      <form onSubmit={(event) => void submit(event)}>
        <label className="field-label" htmlFor={id("name")}>
          Name
        </label>
        <input
          id={id("name")}
          required
          placeholder="Seed database"
          value={form.name}
          onChange={(event) => change({ name: event.target.value })}
        />

        <label className="field-label" htmlFor={id("description")}>
          Description
        </label>
        <textarea
          id={id("description")}
          rows={2}
          placeholder="Populate the local database with sample data"
          value={form.description ?? ""}
          onChange={(event) => change({ description: event.target.value })}
        />

        <label className="field-label" htmlFor={id("command")}>
          Command
        </label>
        <textarea
          id={id("command")}
          className="mono"
          rows={2}
          required
          spellCheck={false}
          placeholder="npm run db:seed"
          value={form.command}
          onChange={(event) => change({ command: event.target.value })}
        />

        {suggestions.length > 0 && (
          <>
            <label className="field-label" htmlFor={id("suggestion")}>
              Browse detected scripts <span>choose a suggestion to prefill this action</span>
            </label>
            <select id={id("suggestion")} value="" onChange={(event) => chooseSuggestion(event.target.value)}>
              <option value="">Choose a detected project script…</option>
              {suggestions.map((suggestion, index) => (
                <option key={`${suggestion.id}/${index}`} value={String(index)}>
                  {withVisibleControls(`${suggestion.name} — ${suggestion.command}`)}
                </option>
              ))}
            </select>
          </>
        )}

        <div className="form-row">
          <div>
            <label className="field-label" htmlFor={id("category")}>
              Category
            </label>
            <input
              id={id("category")}
              list={id("categories")}
              placeholder="Choose or enter a category"
              value={form.category}
              onChange={(event) => change({ category: event.target.value })}
            />
            <datalist id={id("categories")}>
              {CATEGORIES.map((category) => (
                <option key={category} value={category} />
              ))}
            </datalist>
          </div>
          <div>
            <label className="field-label" htmlFor={id("environment")}>
              Environment
            </label>
            <select
              id={id("environment")}
              value={form.environment}
              onChange={(event) => change({ environment: event.target.value })}
            >
              {ENVIRONMENTS.map((environment) => (
                <option key={environment} value={environment}>
                  {environment}
                </option>
              ))}
            </select>
          </div>
        </div>

        <label className="field-label" htmlFor={id("icon")}>
          Icon
        </label>
        <select id={id("icon")} value={form.icon || "Terminal"} onChange={(event) => change({ icon: event.target.value })}>
          {actionIconNames.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>

        <label className="field-label" htmlFor={id("cwd")}>
          Working directory <span>relative to project</span>
        </label>
        <input
          id={id("cwd")}
          className="mono"
          spellCheck={false}
          placeholder=". (project root)"
          value={form.cwd}
          onChange={(event) => change({ cwd: event.target.value })}
        />

        <label className="field-label" htmlFor={id("bindings")}>
          Environment bindings <span>names only, no secrets</span>
        </label>
        <textarea
          id={id("bindings")}
          className="mono"
          rows={2}
          spellCheck={false}
          placeholder="DATABASE_URL=TORVANE_DATABASE_URL"
          value={bindings}
          onChange={(event) => setBindings(event.target.value)}
        />
        <p className="form-hint">Values are inherited from your desktop launch environment and redacted from captured output.</p>

        <details className="execution-policy">
          <summary>Execution safety and preflight</summary>
          <div className="form-row">
            <div>
              <label className="field-label" htmlFor={id("risk")}>
                Risk level
              </label>
              <select
                id={id("risk")}
                value={shownRisk(policy.risk)}
                onChange={(event) => changePolicy({ risk: event.target.value as ExecutionPolicy["risk"] })}
              >
                {RISK_CHOICES.map(([value, shown]) => (
                  <option key={value} value={value}>
                    {shown}
                  </option>
                ))}
              </select>
            </div>
            <div>
              <label className="field-label" htmlFor={id("concurrency")}>
                Concurrency
              </label>
              <select
                id={id("concurrency")}
                value={policy.concurrency ?? ""}
                onChange={(event) =>
                  changePolicy({ concurrency: event.target.value as ExecutionPolicy["concurrency"] })
                }
              >
                {CONCURRENCY_CHOICES.map(([value, shown]) => (
                  <option key={value} value={value}>
                    {shown}
                  </option>
                ))}
              </select>
            </div>
          </div>
          <label className="field-label" htmlFor={id("timeout")}>
            Timeout in seconds (0 means none)
          </label>
          <input
            id={id("timeout")}
            type="number"
            min={0}
            max={MAX_TIMEOUT_SECONDS}
            step={1}
            value={policy.timeoutSeconds ?? 0}
            onChange={(event) => changePolicy({ timeoutSeconds: timeoutInput(event.target.value) })}
          />
          {LINE_LISTS.map(([field, name]) => (
            <div key={field}>
              <label className="field-label" htmlFor={id(field)}>
                {name} · one per line
              </label>
              <textarea
                id={id(field)}
                className="mono"
                rows={2}
                spellCheck={false}
                value={linesText(policy[field])}
                onChange={(event) => changePolicy({ [field]: linesOf(event.target.value) })}
              />
            </div>
          ))}
          {POLICY_TEXTS.map(([field, name]) => (
            <div key={field}>
              <label className="field-label" htmlFor={id(field)}>
                {name}
              </label>
              <input
                id={id(field)}
                value={policy[field] ?? ""}
                onChange={(event) => changePolicy({ [field]: event.target.value })}
              />
            </div>
          ))}
          <label>
            <input
              type="checkbox"
              checked={policy.denyWarnings ?? false}
              onChange={(event) => changePolicy({ denyWarnings: event.target.checked })}
            />{" "}
            Block execution on warnings
          </label>
          <p className="form-hint">
            Production always requires typed confirmation and exclusive deployment scheduling. Existing release scripts
            retain their own platform, authentication and backup checks.
          </p>
        </details>

        <label className="field-label" htmlFor={id("confirmation")}>
          Confirmation
        </label>
        <select
          id={id("confirmation")}
          value={shownConfirmationMode(form)}
          onChange={(event) => setForm((current) => withConfirmationMode(current, event.target.value as ConfirmationMode))}
        >
          {CONFIRMATION_MODES.map((mode) => (
            <option key={mode} value={mode}>
              {mode}
            </option>
          ))}
        </select>
        <p className="form-hint">Production actions always ask you to type the project name.</p>

        <label className="field-label" htmlFor={id("shortcut")}>
          Keyboard shortcut <span>optional · one letter or number</span>
        </label>
        <input
          id={id("shortcut")}
          maxLength={1}
          placeholder="e.g. T"
          value={form.keyboardShortcut ?? ""}
          onChange={(event) => change({ keyboardShortcut: shortcutInput(event.target.value) })}
        />

        <div className="checkboxes">
          {FLAGS.map(([field, text]) => (
            <label key={field}>
              <input
                type="checkbox"
                checked={form[field] ?? false}
                onChange={(event) => change({ [field]: event.target.checked })}
              />{" "}
              {text}
            </label>
          ))}
        </div>

        {error !== "" && (
          <p role="alert" className="form-error">
            {error}
          </p>
        )}

        <div className="modal-footer">
          <button type="button" className="button secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="button primary">
            <Check size={14} /> Save action
          </button>
        </div>
      </form>
    </Modal>
  );
}
