// Where projects come in: one folder inspected, or a folder tree scanned, by
// the native side; the candidates are listed with their detected actions and
// nothing is stored until the user imports the ticked ones.
import { FolderSearch, LoaderCircle, Plus, ShieldCheck, Terminal } from "lucide-react";
import { useId, useMemo, useState, type KeyboardEvent } from "react";
import { errorText } from "../bridge/errors";
import type { BridgeMode, BridgeOperations } from "../bridge/operations";
import { Modal } from "../components/Modal";
import { ProjectAvatar } from "../components/ProjectAvatar";
import { Isolated, VisibleControls } from "../components/VisibleControls";
import type { Project } from "../records";
import { importable, importCandidates, importLabel, registeredFolders, START_FOLDER, tickedByDefault } from "./add_project";

export interface AddProjectDialogProps {
  scan?: boolean;
  /** The registered projects: a candidate in one of their folders is shown as such and not imported. */
  registered: readonly Project[];
  onClose: () => void;
  /** The shell's save handler; fails with the error it has shown. */
  onSave: (project: Project) => Promise<Project>;
  /** The engine the shell chose at start, and its mode. */
  bridge: Pick<BridgeOperations, "detect" | "scan" | "pickDirectory">;
  mode: BridgeMode;
}

// The development command that starts the desktop application from its
// source tree, as the demo's refusals name it.
const DESKTOP_COMMAND = "./dev run";

function toggled(set: ReadonlySet<string>, id: string, on: boolean): Set<string> {
  const next = new Set(set);
  if (on) next.add(id);
  else next.delete(id);
  return next;
}

export function AddProjectDialog({
  scan = false,
  registered,
  onClose,
  onSave,
  bridge,
  mode,
}: AddProjectDialogProps) {
  const desktop = mode === "desktop";
  const fieldId = useId();
  const [folder, setFolder] = useState(START_FOLDER);
  const [candidates, setCandidates] = useState<Project[]>([]);
  const [tickedProjects, setTickedProjects] = useState<ReadonlySet<string>>(new Set());
  const [tickedActions, setTickedActions] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [searched, setSearched] = useState(false);

  const folders = useMemo(() => registeredFolders(registered), [registered]);
  const toImport = importable(candidates, tickedProjects, folders);

  // Searches may overlap (Enter is never guarded): each answer replaces
  // whatever an earlier one showed, so the last to answer decides.
  const search = async () => {
    const path = folder;
    setBusy(true);
    setError("");
    setCandidates([]);
    setSearched(false);
    try {
      const found = scan ? await bridge.scan(path) : [await bridge.detect(path)];
      const ticked = tickedByDefault(found, folders);
      setCandidates(found);
      setTickedProjects(ticked.projects);
      setTickedActions(ticked.actions);
      setSearched(true);
    } catch (failure) {
      setCandidates([]);
      setSearched(false);
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const onFieldKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void search();
  };

  const browse = async () => {
    try {
      const chosen = await bridge.pickDirectory(folder);
      if (chosen === null) return;
      setFolder(chosen);
      setError("");
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const importTicked = async () => {
    setBusy(true);
    try {
      await importCandidates(candidates, toImport, tickedActions, onSave, (saved) =>
        setTickedProjects((ticked) => toggled(ticked, saved.id, false)),
      );
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      title={scan ? "Discover your projects" : "Bring a project to the table"}
      subtitle={
        scan
          ? "Scan up to five levels deep. Dependencies and hidden folders are skipped."
          : "Register a local folder. Torvane will detect the rest."
      }
      onClose={onClose}
      wide={candidates.length > 1}
    >
      <label className="field-label" htmlFor={fieldId}>
        {scan ? "Scan directory" : "Project directory"}
      </label>
      <div className="input-action">
        <input
          id={fieldId}
          aria-label="Project directory"
          value={folder}
          spellCheck={false}
          onChange={(event) => setFolder(event.target.value)}
          onKeyDown={onFieldKey}
        />
        <button
          type="button"
          className="button secondary browse-button"
          disabled={!desktop || busy}
          title={desktop ? "Browse for a folder" : "Open this dialog in the desktop app to browse local folders"}
          onClick={() => void browse()}
        >
          <FolderSearch size={14} /> Browse
        </button>
        <button
          type="button"
          className="button secondary inspect-button"
          disabled={busy || folder.trim() === ""}
          onClick={() => void search()}
        >
          {busy ? <LoaderCircle size={14} className="spin" /> : <FolderSearch size={14} />} {scan ? "Scan" : "Inspect"}
        </button>
      </div>
      {!desktop && (
        <div className="info-box">
          <Terminal size={14} />
          <p>
            Local filesystem access is available in the desktop app. Start it with <code>{DESKTOP_COMMAND}</code>. You
            can explore the rest of Torvane in this browser demo.
          </p>
        </div>
      )}
      {error !== "" && (
        <p role="alert" className="form-error">
          {error}
        </p>
      )}
      {searched && candidates.length === 0 && <p className="muted">No projects found in this directory.</p>}
      {candidates.length > 0 && (
        <>
          <div className="discovered-list">
            {candidates.map((candidate) => {
              const known = folders.has(candidate.path);
              return (
                <div key={candidate.id} className={known ? "discovered-project registered" : "discovered-project"}>
                  <label>
                    <input
                      type="checkbox"
                      checked={!known && tickedProjects.has(candidate.id)}
                      disabled={known}
                      onChange={(event) =>
                        setTickedProjects((ticked) => toggled(ticked, candidate.id, event.target.checked))
                      }
                    />
                    <ProjectAvatar project={candidate} small />
                    <strong>
                      <Isolated text={candidate.name} />
                    </strong>
                    <span className="tag">{candidate.technologies.join(" · ")}</span>
                    {known && <span className="tag registered-tag">Already registered</span>}
                  </label>
                  <p className="mono">
                    <VisibleControls text={candidate.path} />
                  </p>
                  <div className="detected-commands">
                    {candidate.commands.map((action) => (
                      <label key={action.id}>
                        <input
                          type="checkbox"
                          checked={!known && tickedActions.has(action.id)}
                          disabled={known}
                          onChange={(event) =>
                            setTickedActions((ticked) => toggled(ticked, action.id, event.target.checked))
                          }
                        />
                        <code>
                          <VisibleControls text={action.command} />
                        </code>
                        <span className="tag">{action.category}</span>
                      </label>
                    ))}
                  </div>
                </div>
              );
            })}
          </div>
          <p className="form-hint">
            <ShieldCheck size={13} /> Import approves the checked command presets. Nothing runs automatically.
          </p>
        </>
      )}
      <div className="modal-footer">
        <button type="button" className="button secondary" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="button primary"
          disabled={busy || toImport.size === 0}
          onClick={() => void importTicked()}
        >
          <Plus size={14} /> {importLabel(toImport.size)}
        </button>
      </div>
    </Modal>
  );
}
