// The detail page of one project: its header and seven tabs. It starts
// nothing itself: runs go to the review dialog, saves to the shell's save
// handler, output to the drawer; the only call it makes of its own is for
// the project's suggested actions.
import { ArrowLeft, ExternalLink, Terminal } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import type { BridgeOperations } from "../bridge/operations";
import { BranchChip } from "../components/BranchChip";
import { ProjectAvatar } from "../components/ProjectAvatar";
import { VisibleControls } from "../components/VisibleControls";
import { ActionEditor } from "../dialogs/ActionEditor";
import type { OpenTarget, Preset, Project, Run, RunRequest } from "../records";
import { mergedSuggestions, withSuggestionAdded } from "./actions";
import { ActionsTab } from "./ActionsTab";
import { DeploymentsTab } from "./DeploymentsTab";
import { GitTab } from "./GitTab";
import { finishedCount, useOutputMatches } from "../runs/output_search";
import { HistoryTab } from "./HistoryTab";
import { searchText } from "./history";
import { OverviewTab } from "./OverviewTab";
import { ProcessesTab } from "./ProcessesTab";
import { SettingsTab, type SettingsFields } from "./SettingsTab";

export const TABS = ["Overview", "Actions", "Processes", "Git", "Deployments", "History", "Settings"] as const;
export type Tab = (typeof TABS)[number];

export interface ProjectPageProps {
  project: Project;
  /** Every loaded run, newest first. */
  runs: readonly Run[];
  onBack: () => void;
  onRun: (request: RunRequest) => void;
  /** The shell's save handler; fails (after its own notification) when the save does. */
  onSave: (project: Project) => Promise<Project>;
  onRemove: (project: Project) => void;
  onLogs: (run: Run) => void;
  onStop: (run: Run) => void;
  onOpen: (project: Project, target: OpenTarget) => void;
  onUrl: (url: string) => void;
  onCopy: (text: string) => void;
  onAddAction: (project: Project) => void;
  /** The page's bridge client unless the shell hands in its own. */
  bridge: Pick<BridgeOperations, "suggestions"> & Partial<Pick<BridgeOperations, "searchOutput">>;
}

// A save that failed has been reported by the shell; the page keeps what it showed.
const ignore = () => undefined;

export function ProjectPage(props: ProjectPageProps) {
  const { project, runs, onBack, onRun, onSave, onOpen, bridge } = props;
  const [tab, setTab] = useState<Tab>("Actions");
  const [editingId, setEditingId] = useState<string | null>(null);
  const [suggestions, setSuggestions] = useState<Preset[]>(() => project.suggestions ?? []);
  const [historyFilter, setHistoryFilter] = useState("");
  const outputMatches = useOutputMatches(bridge, searchText(historyFilter), finishedCount(runs));
  const [settings, setSettings] = useState<SettingsFields>(() => ({
    name: project.name,
    group: project.group,
    description: project.description,
  }));

  const projectRuns = useMemo(() => runs.filter((run) => run.projectId === project.id), [runs, project.id]);
  const running = useMemo(() => projectRuns.filter((run) => run.status === "running"), [projectRuns]);
  const editing = editingId === null ? undefined : project.commands.find((preset) => preset.id === editingId);

  // Compared as text, so a snapshot that brings the same project back as a
  // new object does not fetch again.
  // The page opens with the focus on its heading, where a keyboard or
  // screen-reader user expects to start; the shell rebuilds the page for
  // each project.
  const headingRef = useRef<HTMLHeadingElement>(null);
  useEffect(() => headingRef.current?.focus(), []);

  const actionsKey = JSON.stringify([project.commands, project.suggestions ?? []]);
  const actionsShown = tab === "Actions";
  useEffect(() => {
    if (!actionsShown) return;
    let live = true;
    bridge.suggestions(project.id).then(
      (answer) => live && setSuggestions((shown) => mergedSuggestions(project, shown, answer)),
      ignore,
    );
    return () => {
      live = false;
    };
    // The project is read through its key: only its actions and stored
    // suggestions decide whether to fetch again.
  }, [actionsShown, actionsKey, project.id, bridge]);

  const scan = () => {
    bridge.suggestions(project.id).then(setSuggestions, ignore);
  };

  const save = (changed: Project) => onSave(changed).catch(ignore);

  const addSuggestion = (index: number) => {
    const added = suggestions[index];
    onSave(withSuggestionAdded(project, suggestions, index)).then(
      () => setSuggestions((shown) => shown.filter((entry) => entry !== added)),
      ignore,
    );
  };

  const addAction = () => {
    setTab("Actions");
    props.onAddAction(project);
  };

  const viewHistory = (preset: Preset) => {
    setHistoryFilter(preset.id);
    setTab("History");
  };

  return (
    <>
      <button type="button" className="back-link" onClick={onBack}>
        <ArrowLeft size={14} /> All projects
      </button>
      <div className="detail-header">
        <ProjectAvatar project={project} />
        <div>
          <h1 ref={headingRef} tabIndex={-1}>
            {project.name}
          </h1>
          <p>
            <VisibleControls text={project.path} />
          </p>
        </div>
        <BranchChip project={project} />
        <div className="flex-spacer" />
        <button type="button" className="button secondary" onClick={() => onOpen(project, "editor")}>
          <ExternalLink size={14} /> VS Code
        </button>
        <button type="button" className="button secondary" onClick={() => onOpen(project, "terminal")}>
          <Terminal size={14} /> Terminal
        </button>
      </div>
      <div className="page-tabs" role="tablist">
        {TABS.map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            className={tab === name ? "active" : undefined}
            onClick={() => setTab(name)}
          >
            {name}
            {name === "Processes" && running.length > 0 && <span className="count">{running.length}</span>}
          </button>
        ))}
      </div>

      {tab === "Overview" && (
        <OverviewTab project={project} onRun={onRun} onAddAction={addAction} />
      )}
      {tab === "Actions" && (
        <ActionsTab
          project={project}
          projectRuns={projectRuns}
          suggestions={suggestions}
          onRun={onRun}
          onSave={save}
          onAddAction={addAction}
          onEdit={(preset) => setEditingId(preset.id)}
          onViewHistory={viewHistory}
          onScan={scan}
          onAddSuggestion={addSuggestion}
        />
      )}
      {tab === "Processes" && (
        <ProcessesTab running={running} onLogs={props.onLogs} onStop={props.onStop} onUrl={props.onUrl} />
      )}
      {tab === "Git" && <GitTab project={project} onRun={onRun} onOpen={onOpen} onCopy={props.onCopy} />}
      {tab === "Deployments" && (
        <DeploymentsTab project={project} projectRuns={projectRuns} onRun={onRun} onLogs={props.onLogs} />
      )}
      {tab === "History" && (
        <HistoryTab
          projectRuns={projectRuns}
          filter={historyFilter}
          onFilterChange={setHistoryFilter}
          onLogs={props.onLogs}
          outputMatches={outputMatches}
        />
      )}
      {tab === "Settings" && (
        <SettingsTab
          project={project}
          fields={settings}
          onFieldsChange={setSettings}
          onSave={save}
          onRemove={props.onRemove}
        />
      )}

      {editing && (
        <ActionEditor project={project} command={editing} onClose={() => setEditingId(null)} onSave={onSave} />
      )}
    </>
  );
}
