// Every record the page receives, completed so that the views can trust
// the record types. The native writer always writes every key, but a record
// may come from an older store, a newer engine or a hand-made test bridge:
// a key that is missing, or holds a value of the wrong kind, takes the
// default of its kind in the field table (records/fields.ts), and a
// required key takes the empty value of its type. Keys the page does not
// know are kept as they came.
//
// A record that needs nothing is handed back itself, not copied: a snapshot
// of 500 runs with their output events is the usual case and must stay
// cheap. A run's `details` stay absent when they are absent: the drawer and
// the merge tell an older run without them from one that has them.
import { gitInfo, harborwick, isRecord, listOf, preset, project, run, snapshot } from "./fields";
import type { GitInfo, HarborwickStatus, Preset, Project, Run, Snapshot } from "./";

export const presetWithDefaults = (value: unknown) => preset.mend(value) as Preset;
export const projectWithDefaults = (value: unknown) => project.mend(value) as Project;
export const runWithDefaults = (value: unknown) => run.mend(value) as Run;
export const harborwickWithDefaults = (value: unknown) => harborwick.mend(value) as HarborwickStatus;
export const gitWithDefaults = (value: unknown) => gitInfo.mend(value) as GitInfo;
export const snapshotWithDefaults = (value: unknown) => snapshot.mend(value) as Snapshot;

/** A list reply: its records completed, anything else in it dropped. */
export function listWithDefaults<T>(value: unknown, complete: (value: unknown) => T): T[] {
  return listOf({ mend: complete, check: isRecord, keeps: isRecord }).mend(value) as T[];
}
