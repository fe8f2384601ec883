// The review in front of every run: prepares all requests on the engine at
// once, shows exactly what will run and where with the preflight results,
// asks for the typed name of protected actions and the acceptance of
// warnings, and hands the confirmed requests to the shell's launch handler.
// A preparation that is replaced or closed without confirmation is withdrawn,
// so the engine keeps no review that nobody will confirm.
import { LoaderCircle, Play, ShieldCheck, Terminal } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { errorText } from "../bridge/errors";
import type { BridgeMode, BridgeOperations } from "../bridge/operations";
import { Modal } from "../components/Modal";
import { ProjectAvatar } from "../components/ProjectAvatar";
import { Isolated, VisibleControls } from "../components/VisibleControls";
import type { ConfirmedRunRequest, PreflightCheck, Run, RunRequest } from "../records";
import { withVisibleControls } from "../text/bidi_controls";
import {
  anyRefused,
  canConfirm,
  confirmedRequests,
  expectedConfirmation,
  offersWarnings,
  protectedRequests,
  riskLabel,
  setsContinuousIntegration,
} from "./review";
import { startPreparation, withdraw, type Preparation } from "../runs/review";

export interface ReviewDialogProps {
  requests: RunRequest[];
  /** Empties the request list. */
  onClose: () => void;
  /** The shell's launch handler; fails when some request could not start. */
  onConfirm: (requests: ConfirmedRunRequest[]) => Promise<void>;
  /** The engine the shell chose at start, and its mode. */
  bridge: Pick<BridgeOperations, "prepare" | "stop">;
  mode: BridgeMode;
}

const DEFAULT_IMPACT = "Runs with your user permissions. Review the command for filesystem and external side effects.";
const DEFAULT_ROLLBACK = "Not declared; automatic rollback is not guaranteed.";

function titleOf(requests: readonly RunRequest[]): ReactNode {
  if (requests.length > 1) return `Run ${requests.length} actions`;
  const [request] = requests;
  if (!request?.restart) return "Review project action";
  return (
    <>
      Restart <Isolated text={request.preset.name} />
    </>
  );
}

function CheckEntry({ check }: { check: PreflightCheck }) {
  const explainsFix = check.result === "warning" || check.result === "blocked";
  return (
    <li className={`preflight-check ${check.result}`}>
      <strong>
        {check.result.toUpperCase()} · <VisibleControls text={check.description} />
      </strong>
      <span>
        <VisibleControls text={check.explanation} />
      </span>
      {explainsFix && (
        <span>
          <VisibleControls text={check.resolution} />
        </span>
      )}
    </li>
  );
}

function RequestReview({ request, prepared }: { request: RunRequest; prepared?: Run }) {
  const { project, preset } = request;
  const policy = preset.policy ?? {};
  const bound = Object.keys(preset.env);
  const checks = prepared?.details?.preflight ?? [];
  const failure = prepared?.details?.failure;
  return (
    <div className="run-review">
      <div className="run-review-title">
        <ProjectAvatar project={project} small />
        <strong>
          <Isolated text={project.name} /> → <Isolated text={preset.name} />
        </strong>
        <span className="tag">{preset.environment}</span>
        {request.restart && <span className="tag">Restart</span>}
        {preset.dangerous && (
          <span className="tag danger-tag">
            <ShieldCheck size={10} /> Dangerous
          </span>
        )}
      </div>
      {preset.description && (
        <p className="review-description">
          <VisibleControls text={preset.description} />
        </p>
      )}
      {/* What will run, each direction control shown where it stands. */}
      <code>{prepared ? <VisibleControls text={`$ ${prepared.command}`} /> : "Preparing sanitized command…"}</code>
      <div className="review-path">
        <Terminal size={12} /> <VisibleControls text={preset.cwd ? `${project.path}/${preset.cwd}` : project.path} />
      </div>
      <p className="form-hint">Risk: {riskLabel(prepared)} · Shell execution</p>
      <p className="form-hint">
        Impact: <VisibleControls text={policy.impact || DEFAULT_IMPACT} />
      </p>
      <p className="form-hint">
        Rollback: <VisibleControls text={policy.rollback || DEFAULT_ROLLBACK} />
      </p>
      {checks.length > 0 && (
        <ul className="preflight-results" aria-label="Preflight results">
          {checks.map((check, index) => (
            <CheckEntry key={`${check.id}-${index}`} check={check} />
          ))}
        </ul>
      )}
      {failure && (
        <p className="form-error" role="alert">
          <VisibleControls text={failure.summary} />
        </p>
      )}
      {bound.length > 0 && (
        <p className="review-env">
          Environment: <VisibleControls text={bound.join(", ")} /> · resolved privately at launch
        </p>
      )}
      {setsContinuousIntegration(preset) && (
        <p className="review-env">CI=true · set for test runs, so a test runner reports once instead of watching</p>
      )}
    </div>
  );
}

export function ReviewDialog({ requests, onClose, onConfirm, bridge, mode }: ReviewDialogProps) {
  const [typed, setTyped] = useState("");
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState("");
  const [prepared, setPrepared] = useState<Run[]>([]);
  const [warnings, setWarnings] = useState(false);
  const [attempt, setAttempt] = useState(0);
  // The preparation for the current request list and attempt, and the one an
  // effect holds right now: an effect that is torn down and set up again for
  // the same pair (React's development checks) keeps it instead of
  // withdrawing it and preparing a second time.
  const current = useRef<Preparation | null>(null);
  const held = useRef<Preparation | null>(null);

  useEffect(() => {
    let preparation = current.current;
    if (!preparation || preparation.requests !== requests || preparation.attempt !== attempt) {
      // The list a partial launch failure left keeps that failure's message.
      const keepsError = preparation?.submitted === true;
      const fresh = startPreparation(bridge, requests, attempt);
      current.current = preparation = fresh;
      setPrepared([]);
      setWarnings(false);
      if (!keepsError) setError("");
      fresh.result.then(
        (runs) => current.current === fresh && setPrepared(runs),
        (failure: unknown) => current.current === fresh && setError(errorText(failure)),
      );
    }
    const mine = preparation;
    held.current = mine;
    return () => {
      held.current = null;
      queueMicrotask(() => {
        if (held.current !== mine) withdraw(bridge, mine);
      });
    };
  }, [bridge, requests, attempt]);

  const expected = expectedConfirmation(requests, prepared);
  const needingName = protectedRequests(requests, prepared);
  const warningsOffered = offersWarnings(prepared);
  const refused = anyRefused(prepared);
  const enabled = canConfirm({ starting, requests, prepared, warnings, typed });
  const single = requests.length === 1;

  const confirm = async () => {
    if (current.current) current.current.submitted = true;
    setStarting(true);
    try {
      await onConfirm(confirmedRequests(requests, prepared, warnings));
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setStarting(false);
    }
  };

  return (
    <Modal
      title={titleOf(requests)}
      subtitle={
        mode === "desktop" ? "Review exactly what will run on your machine." : "Demo mode · these actions will be simulated."
      }
      onClose={onClose}
    >
      {/* It scrolls when long, so it is a stop of its own for the keyboard. */}
      <div className="run-review-list" role="region" aria-label="Actions to run" tabIndex={0}>
        {requests.map((request, index) => (
          <RequestReview
            key={`${request.project.id}/${request.preset.id}/${index}`}
            request={request}
            prepared={prepared[index]}
          />
        ))}
      </div>
      {expected !== "" && (
        <div className="production-confirm">
          <ShieldCheck size={16} />
          <div>
            <h3>
              {needingName.some((request) => request.preset.dangerous)
                ? "Confirm protected action"
                : "Production safeguard"}
            </h3>
            <p>
              Type{" "}
              <strong>
                <VisibleControls text={expected} />
              </strong>{" "}
              to confirm{" "}
              {needingName.length === 1 ? (
                <>
                  “<Isolated text={needingName[0].preset.name} />”.
                </>
              ) : (
                "these actions."
              )}
            </p>
            <input
              aria-label="Action confirmation"
              placeholder={withVisibleControls(expected)}
              value={typed}
              onChange={(event) => setTyped(event.target.value)}
            />
          </div>
        </div>
      )}
      {warningsOffered && (
        <label className="warning-override">
          <input type="checkbox" checked={warnings} onChange={(event) => setWarnings(event.target.checked)} />
          {" I reviewed these warnings and approve proceeding."}
        </label>
      )}
      {prepared.length < requests.length && error === "" && (
        <p className="muted">Running read-only preflight checks…</p>
      )}
      {(refused || error !== "") && (
        <button type="button" className="button secondary" onClick={() => setAttempt((count) => count + 1)}>
          Recheck preflight
        </button>
      )}
      {error !== "" && (
        <p className="form-error" role="alert">
            <VisibleControls text={error} />
        </p>
      )}
      <div className="modal-footer">
        <button type="button" className="button secondary" disabled={starting} onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="button primary" disabled={!enabled} onClick={confirm}>
          {starting ? (
            <>
              <LoaderCircle size={14} className="spin" /> Starting…
            </>
          ) : (
            <>
              <Play size={14} /> {single ? "Confirm & run" : "Run all actions"}
            </>
          )}
        </button>
      </div>
    </Modal>
  );
}
