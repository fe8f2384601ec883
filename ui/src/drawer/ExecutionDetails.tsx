// The record of one execution: how it was started, confirmed and checked,
// what it went through, what it left, and which runs repeat it.
import { Isolated, VisibleControls } from "../components/VisibleControls";
import { memo } from "react";
import type { OutputEvent, Run } from "../records";
import { spaced } from "../runs/status_text";
import { plainOutput } from "../text/clean_output";
import { localDateTime, localTime } from "../text/local_time";

const RECENT_EVENTS = 50;
const EVENT_TEXT = 200;

interface ExecutionDetailsProps {
  run: Run;
  runs: readonly Run[];
  onSelect: (runId: string) => void;
}

function Lifecycle({ run }: { run: Run }) {
  const transitions = run.details?.transitions ?? [];
  const text =
    transitions.length === 0
      ? run.status
      : transitions.map((step) => `${spaced(step.state)} (${localTime(step.at)})`).join(" → ");
  return <p>Lifecycle: {text}</p>;
}

function Preflight({ run }: { run: Run }) {
  if (!run.details) {
    return (
      <div className="preflight-results">
        <p>Preflight details were not recorded for this older execution.</p>
      </div>
    );
  }
  return (
    <div className="preflight-results">
      {(run.details.preflight ?? []).map((check, index) => (
        // Ids repeat once their secrets are redacted ("file:[REDACTED].cfg").
        <div key={`${check.id}-${index}`} className={`preflight-check ${check.result}`}>
          <strong>
            {check.result.toUpperCase()} · {check.description} · {check.durationMs}ms
          </strong>
          <p>{check.explanation}</p>
          {check.result !== "pass" && <p>{check.resolution}</p>}
        </div>
      ))}
    </div>
  );
}

function Artifacts({ run }: { run: Run }) {
  const artifacts = run.details?.artifacts ?? [];
  return (
    <div>
      <strong>Artifacts and preserved outputs</strong>
      {artifacts.length === 0 ? (
        <p>No artifacts declared or verified. Check the command output for script-managed release paths.</p>
      ) : (
        artifacts.map((artifact) => (
          <p key={artifact.path}>
            <VisibleControls text={artifact.path} /> · {artifact.size.toLocaleString("en-US")} bytes
          </p>
        ))
      )}
    </div>
  );
}

function Retries({ run, runs, onSelect }: ExecutionDetailsProps) {
  const original = run.details?.retryOf ?? null;
  const loaded = original !== null && runs.some((candidate) => candidate.id === original);
  const retries = runs.filter((candidate) => candidate.details?.retryOf === run.id);
  return (
    <>
      {original !== null && (
        <button type="button" disabled={!loaded} onClick={() => onSelect(original)}>
          {loaded ? "Original execution" : "Original execution (outside loaded history or removed by retention)"}
        </button>
      )}
      {retries.map((retry) => (
        <button key={retry.id} type="button" onClick={() => onSelect(retry.id)}>
          Related retry · {localDateTime(retry.startedAt)}
        </button>
      ))}
    </>
  );
}

// An event never changes and stays the same object from push to push, so
// each line is drawn once: a push moves the list by the events it added.
const EventLine = memo(function EventLine({ event }: { event: OutputEvent }) {
  return (
    <p>
      {localTime(event.at)} · {event.stream} <VisibleControls text={plainOutput(event.text).slice(0, EVENT_TEXT)} />
    </p>
  );
});

const eventKeys = new WeakMap<OutputEvent, number>();
let nextEventKey = 0;

function eventKey(event: OutputEvent): number {
  let key = eventKeys.get(event);
  if (key === undefined) {
    key = nextEventKey++;
    eventKeys.set(event, key);
  }
  return key;
}

function OutputTimestamps({ run }: { run: Run }) {
  const events = run.details?.outputEvents ?? [];
  if (events.length === 0) return null;
  return (
    <details>
      <summary>Recent output timestamps</summary>
      {events.slice(-RECENT_EVENTS).map((event) => (
        <EventLine key={eventKey(event)} event={event} />
      ))}
    </details>
  );
}

/** Rendered with the shown run's id as its key, so it opens closed for each run. */
export function ExecutionDetails({ run, runs, onSelect }: ExecutionDetailsProps) {
  const details = run.details;
  const confirmation = details?.confirmation ?? null;
  const overrides = confirmation?.warningOverrides ?? [];
  const attention = details?.failure ? " · Attention required" : "";
  return (
    <details className="execution-details">
      <summary>
        <Isolated text={run.projectName} /> · <Isolated text={run.name} /> · Execution details{attention}
      </summary>
      <div className="execution-detail-grid">
        <div>
          <strong>Execution</strong>
          <p>{run.id}</p>
          <p>Trigger: {details?.triggerSource || "manual"}</p>
          <p>Started: {localDateTime(run.startedAt)}</p>
          <p>Ended: {run.endedAt == null ? "Pending" : localDateTime(run.endedAt)}</p>
          <p>Signal: {details?.signal ?? "—"}</p>
          <p>Correlation: {details?.correlationId || "Not recorded (legacy)"}</p>
        </div>
        <div>
          <strong>Confirmation</strong>
          <p>Risk: {details?.risk ? spaced(details.risk) : "Not recorded (legacy)"}</p>
          <p>{confirmation ? `Confirmed ${localDateTime(confirmation.at)}` : "No recorded approval"}</p>
          <p>Warning overrides: {overrides.length > 0 ? overrides.join(", ") : "None"}</p>
          <p>Log: {details?.logReference || "Stored with execution"}</p>
        </div>
      </div>
      <Preflight run={run} />
      <Lifecycle run={run} />
      <Artifacts run={run} />
      <Retries run={run} runs={runs} onSelect={onSelect} />
      <OutputTimestamps run={run} />
    </details>
  );
}
