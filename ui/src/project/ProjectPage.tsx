// The detail page of one project: its header and seven tabs. It starts
// nothing itself: runs go to the review dialog, saves to the shell, output
// to the drawer, each through the shell's page actions, which every tab reads
// for itself; the only call it makes of its own is for the project's
// suggested actions.
import { ArrowLeft, ExternalLink, Terminal } from "lucide-react";
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { usePageActions } from "../page/page_actions";
import type { BridgeOperations } from "../bridge/operations";
import { BranchChip } from "../components/BranchChip";
import { ProjectAvatar } from "../components/ProjectAvatar";
import { VisibleControls } from "../components/VisibleControls";
import { ActionEditor } from "../dialogs/ActionEditor";
import type { Preset, Project, Run } from "../records";
import { mergedSuggestions, withSuggestionAdded } from "./actions";
import { ActionsTab } from "./ActionsTab";
import { DeploymentsTab } from "./DeploymentsTab";
import { GitTab } from "./GitTab";
import { finishedCount, useOutputMatches } from "../runs/output_search";
import { runningRuns } from "../runs/running";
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
  /** Closes the page. */
  onBack: () => void;
  /** For the project's suggested actions and the history's output search. */
  bridge: Pick<BridgeOperations, "suggestions"> & Partial<Pick<BridgeOperations, "searchOutput">>;
}

// A save that failed has been reported by the shell; the page keeps what it showed.
const ignore = () => undefined;

export function ProjectPage({ project, runs, bridge, onBack }: ProjectPageProps) {
  const { save, open, addAction } = usePageActions();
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
  const running = useMemo(() => runningRuns(projectRuns), [projectRuns]);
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

  const saveIgnoringFailure = (changed: Project) => {
    save(changed).catch(ignore);
  };

  const addSuggestion = (index: number) => {
    const added = suggestions[index];
    save(withSuggestionAdded(project, suggestions, index)).then(
      () => setSuggestions((shown) => shown.filter((entry) => entry !== added)),
      ignore,
    );
  };

  const addActionOnActionsTab = () => {
    setTab("Actions");
    addAction(project);
  };

  const tabsId = useId();
  const tabId = (name: Tab) => `${tabsId}-${name}`;
  const panelId = `${tabsId}-panel`;
  // The tabs pattern: the arrows (and Home, End) choose the next tab at once
  // and take the focus to it.
  const moveBetweenTabs = (event: KeyboardEvent<HTMLElement>) => {
    const at = TABS.indexOf(tab);
    const next =
      event.key === "ArrowRight"
        ? (at + 1) % TABS.length
        : event.key === "ArrowLeft"
          ? (at + TABS.length - 1) % TABS.length
          : event.key === "Home"
            ? 0
            : event.key === "End"
              ? TABS.length - 1
              : -1;
    if (next < 0) return;
    event.preventDefault();
    setTab(TABS[next]!);
    document.getElementById(tabId(TABS[next]!))?.focus();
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
          <h1 ref={headingRef} tabIndex={-1} dir="auto">
            <VisibleControls text={project.name} />
          </h1>
          <p>
            <VisibleControls text={project.path} />
          </p>
        </div>
        <BranchChip project={project} />
        <div className="flex-spacer" />
        <button type="button" className="button secondary" onClick={() => open(project, "editor")}>
          <ExternalLink size={14} /> VS Code
        </button>
        <button type="button" className="button secondary" onClick={() => open(project, "terminal")}>
          <Terminal size={14} /> Terminal
        </button>
      </div>
      <div className="page-tabs" role="tablist" aria-label="Project sections" onKeyDown={moveBetweenTabs}>
        {TABS.map((name) => (
          <button
            key={name}
            id={tabId(name)}
            type="button"
            role="tab"
            aria-selected={tab === name}
            aria-controls={panelId}
            // One stop for the strip: the arrow keys move between the tabs.
            tabIndex={tab === name ? 0 : -1}
            className={tab === name ? "active" : undefined}
            onClick={() => setTab(name)}
          >
            {name}
            {name === "Processes" && running.length > 0 && <span className="count">{running.length}</span>}
          </button>
        ))}
      </div>

      <div id={panelId} role="tabpanel" aria-labelledby={tabId(tab)} className="tab-panel">
        {tab === "Overview" && <OverviewTab project={project} onAddActionOnActionsTab={addActionOnActionsTab} />}
        {tab === "Actions" && (
          <ActionsTab
            project={project}
            projectRuns={projectRuns}
            suggestions={suggestions}
            onSave={saveIgnoringFailure}
            onEdit={(preset) => setEditingId(preset.id)}
            onViewHistory={viewHistory}
            onScan={scan}
            onAddSuggestion={addSuggestion}
          />
        )}
        {tab === "Processes" && <ProcessesTab running={running} />}
        {tab === "Git" && <GitTab project={project} />}
        {tab === "Deployments" && <DeploymentsTab project={project} projectRuns={projectRuns} />}
        {tab === "History" && (
          <HistoryTab
            projectRuns={projectRuns}
            filter={historyFilter}
            onFilterChange={setHistoryFilter}
            outputMatches={outputMatches}
          />
        )}
        {tab === "Settings" && (
          <SettingsTab
            project={project}
            fields={settings}
            onFieldsChange={setSettings}
            onSave={saveIgnoringFailure}
          />
        )}
      </div>

      {editing && (
        <ActionEditor project={project} command={editing} onClose={() => setEditingId(null)} onSave={save} />
      )}
    </>
  );
}
