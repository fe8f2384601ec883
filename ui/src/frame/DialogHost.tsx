// The page's open dialogs (see ./dialogs), each drawn inside a boundary that
// shows a dialog's drawing failure in its place and closes as the dialog would.
import type { ReactNode } from "react";
import type { BridgeMode, BridgeOperations } from "../bridge/operations";
import { ErrorBoundary } from "../components/ErrorBoundary";
import { ActionEditor } from "../dialogs/ActionEditor";
import { AddProjectDialog } from "../dialogs/AddProjectDialog";
import { CommandPalette } from "../dialogs/CommandPalette";
import { HelpDialog } from "../dialogs/HelpDialog";
import { PortOwnerDialog } from "../dialogs/PortOwnerDialog";
import { RemovalDialog } from "../dialogs/RemovalDialog";
import { RetentionDialog } from "../dialogs/RetentionDialog";
import { ReviewDialog } from "../dialogs/ReviewDialog";
import type { ConfirmedRunRequest, Project, Run } from "../records";
import { retentionCut } from "../views/retention";
import type { Dialog, DialogKind, OpenDialogs } from "./dialogs";

export interface DialogHostProps {
  dialogs: OpenDialogs;
  projects: readonly Project[];
  runs: readonly Run[];
  /** The retention in force. */
  retention: number;
  bridge: BridgeOperations;
  mode: BridgeMode;
  onClose: (kind: DialogKind) => void;
  onSave: (project: Project) => Promise<Project>;
  onRemove: (project: Project) => void;
  /** The launch of the confirmed requests; fails when some could not start. */
  onLaunch: (requests: ConfirmedRunRequest[]) => Promise<void>;
  /** Sets the retention once the deletion it causes is confirmed. */
  onRetention: (count: number) => void;
}

function drawn(open: Dialog, props: DialogHostProps, onClose: () => void): ReactNode {
  const { projects, bridge, mode, onSave, onRemove, onLaunch } = props;
  switch (open.kind) {
    case "add":
      return (
        <AddProjectDialog
          scan={open.scan}
          registered={projects}
          onClose={onClose}
          onSave={onSave}
          bridge={bridge}
          mode={mode}
        />
      );
    case "review":
      return open.requests.length === 0 ? null : (
        <ReviewDialog requests={open.requests} onClose={onClose} onConfirm={onLaunch} bridge={bridge} mode={mode} />
      );
    case "editor": {
      const project = projects.find((candidate) => candidate.id === open.projectId);
      return project && <ActionEditor project={project} onClose={onClose} onSave={onSave} />;
    }
    case "palette":
      return <CommandPalette projects={projects} onClose={onClose} />;
    case "removal": {
      const project = projects.find((candidate) => candidate.id === open.projectId);
      return project && <RemovalDialog project={project} onClose={onClose} onRemove={onRemove} />;
    }
    case "help":
      return <HelpDialog onClose={onClose} />;
    case "portOwner":
      return <PortOwnerDialog owner={open.owner} onClose={onClose} />;
    case "retention":
      return (
        <RetentionDialog
          count={open.count}
          cut={retentionCut(open.count, props.retention, props.runs)}
          onClose={onClose}
          onConfirm={props.onRetention}
        />
      );
  }
}

export function DialogHost(props: DialogHostProps) {
  return props.dialogs.map((dialog) => {
    const onClose = () => props.onClose(dialog.kind);
    const shown = drawn(dialog, props, onClose);
    return (
      shown && (
        <ErrorBoundary key={dialog.kind} dialog back="Close" onBack={onClose}>
          {shown}
        </ErrorBoundary>
      )
    );
  });
}
