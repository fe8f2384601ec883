// The bridge client as the page uses it: every record that a reply or a
// pushed run update brings is completed with the record defaults before any
// caller sees it, so an incomplete record cannot take a view down. Calls
// and failures pass through unchanged.
import { isRecord } from "../records/fields";
import {
  gitWithDefaults,
  listWithDefaults,
  presetWithDefaults,
  projectWithDefaults,
  runWithDefaults,
  snapshotWithDefaults,
} from "../records/defaults";
import type { BridgeOperations } from "./operations";

export function withRecordDefaults(client: BridgeOperations): BridgeOperations {
  return {
    ...client,
    snapshot: () => client.snapshot().then(snapshotWithDefaults),
    refresh: (automatic) => client.refresh(automatic).then(snapshotWithDefaults),
    detect: (path) => client.detect(path).then(projectWithDefaults),
    scan: (path) => client.scan(path).then((found) => listWithDefaults(found, projectWithDefaults)),
    suggestions: (projectId) =>
      client.suggestions(projectId).then((found) => listWithDefaults(found, presetWithDefaults)),
    save: (project) => client.save(project).then(projectWithDefaults),
    prepare: (projectId, presetId, retryOf) => client.prepare(projectId, presetId, retryOf).then(runWithDefaults),
    run: (runId, confirmation, warnings) => client.run(runId, confirmation, warnings).then(runWithDefaults),
    load: (runId) => client.load(runId).then(runWithDefaults),
    // A payload that is not a record at all names no run to update.
    subscribe: (callback) =>
      client.subscribe((payload: unknown) => {
        if (isRecord(payload)) callback(runWithDefaults(payload));
      }),
    // One that names no project changes none.
    subscribeProjectGit: (callback) =>
      client.subscribeProjectGit((payload: unknown) => {
        if (isRecord(payload) && typeof payload.projectId === "string") {
          callback({ projectId: payload.projectId, git: gitWithDefaults(payload.git) });
        }
      }),
  };
}
