// The panel along the bottom of the window in which the user follows one
// run: its output cleaned and coloured, its record, its failure and the
// controls to copy, clear, export, stop and rerun. Everything shown here came
// from a process or the engine and is rendered as text, never as markup.
import {
  Check,
  ChevronDown,
  ChevronUp,
  Copy,
  Eraser,
  Maximize2,
  Minimize2,
  RotateCw,
  Square,
  Terminal,
  X,
} from "lucide-react";
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type UIEvent } from "react";
import { flushSync } from "react-dom";
import { errorText } from "../bridge/errors";
import type { BridgeOperations } from "../bridge/operations";
import { useFocusReturn } from "../components/focus_return";
import { useFocusKeeper } from "../components/useFocusKeeper";
import { Isolated, VisibleControls } from "../components/VisibleControls";
import type { Run } from "../records";
import { isActive } from "../runs/merge";
import { outputStream } from "../runs/output";
import { drawnWindow, nextWindow, type WindowState } from "../components/line_window";
import { cleanOutputPieces, type CleanedOutput } from "../text/clean_output";
import { TerminalCursor } from "./TerminalCursor";
import { useSearchedOutput } from "./useSearchedOutput";
import { colorSpans } from "../text/color_spans";
import { localDateTime } from "../text/local_time";
import { ExecutionDetails } from "./ExecutionDetails";
import {
  copiedText,
  countText,
  evidenceSearch,
  outputView,
  rowKeys,
  shownRun,
  tabProject,
  tabRuns,
  timeText,
  type OutputLine,
} from "./output_view";

export interface OutputDrawerProps {
  /** Every loaded run, newest first. */
  runs: readonly Run[];
  selectedId: string;
  /** Opened by the start-up rather than asked for: it starts folded to its toolbar. */
  openedAtStart?: boolean;
  onSelect: (runId: string) => void;
  onClose: () => void;
  onStop: (run: Run) => void;
  onRerun: (run: Run) => void;
  /** For the export of the shown run's log, and its search while the list holds only part of it. */
  bridge: Pick<BridgeOperations, "exportLog" | "load">;
}

const COPIED_MS = 1800;
/** Closer than this to the end, the output counts as scrolled to its end. */
const BOTTOM_SLACK_PX = 40;
const TRUNCATED_NOTICE =
  "Earlier output exceeded the 1 MiB retention limit and is no longer available. Export contains the retained tail.";

// A row's coloured text is drawn again only when its text changes: as the
// tail moves, rows keep their text and only their numbers change.
const LineText = memo(function LineText({ text }: { text: string }) {
  const spans = colorSpans(text);
  if (spans.length === 0) return " ";
  return spans.map((span, index) => (
    <span key={index} className={span.className ?? undefined}>
      <VisibleControls text={span.text} />
    </span>
  ));
});

const OutputRow = memo(function OutputRow({ number, text }: OutputLine) {
  return (
    <div className={text.includes("[stderr]") ? "log-error" : undefined}>
      <span className="line-number">{number}</span>
      <LineText text={text} />
    </div>
  );
});

// One line of output, until one is measured (the block's line height).
const ROW_PX = 17.5;

/**
 * The shown rows that are drawn: those in sight in the output block and a
 * margin around them (components/line_window.ts), so that a push redraws
 * tens of rows rather than 2,000. While following, the rows at the end.
 * Until the block has been laid out (or where nothing is, as in tests
 * without layout) every shown row is drawn.
 */
function useRowWindow(blockRef: React.RefObject<HTMLPreElement | null>, count: number, following: boolean) {
  const [height, setHeight] = useState(0);
  const [state, setState] = useState<WindowState>({ first: 0, last: 0, columns: 1, pitch: ROW_PX });
  const geometry = (top: number, pitch: number) => ({ count, columns: 1, pitch, origin: 0, top, bottom: top + height });
  const atEnd = (current: WindowState) => nextWindow(current, geometry(Math.max(0, count * current.pitch - height), current.pitch));
  const shownState = height <= 0 ? null : following ? atEnd(state) : state;
  const latest = useRef({ state: shownState, count, height });
  latest.current = { state: shownState, count, height };

  // The block comes and goes with the collapsed drawer: it is looked for
  // after every render and observed while it is there.
  const observed = useRef<{ block: HTMLElement; observer?: ResizeObserver } | null>(null);
  useLayoutEffect(() => {
    const block = blockRef.current;
    if (observed.current?.block === block) return;
    observed.current?.observer?.disconnect();
    observed.current = null;
    if (!block) return;
    const measure = () => {
      const pitch = parseFloat(getComputedStyle(block).lineHeight) || ROW_PX;
      setHeight(block.clientHeight);
      setState((current) => (current.pitch === pitch ? current : { ...current, pitch }));
    };
    measure();
    const observer = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(measure);
    observer?.observe(block);
    observed.current = { block, ...(observer ? { observer } : {}) };
  });
  useEffect(() => () => observed.current?.observer?.disconnect(), []);

  function onScroll() {
    const block = blockRef.current;
    const { state: current, height: seen } = latest.current;
    if (!block || !current || seen <= 0) return;
    const padding = parseFloat(getComputedStyle(block).paddingTop) || 0;
    const next = nextWindow(current, geometry(Math.max(0, block.scrollTop - padding), current.pitch));
    if (next === current) return;
    latest.current = { ...latest.current, state: next };
    // Drawn before the next frame, so no empty space shows while scrolling.
    flushSync(() => setState(next));
  }

  const drawn = shownState ? drawnWindow(shownState, count) : { start: 0, end: count, before: 0, after: 0 };
  return { drawn, onScroll };
}

function IconButton({
  label,
  className = "icon-btn",
  onClick,
  children,
}: {
  label: string;
  className?: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button type="button" className={className} title={label} aria-label={label} onClick={onClick}>
      {children}
    </button>
  );
}

export function OutputDrawer({
  runs,
  selectedId,
  openedAtStart = false,
  onSelect,
  onClose,
  onStop,
  onRerun,
  bridge,
}: OutputDrawerProps) {
  const [collapsed, setCollapsed] = useState(openedAtStart);
  const [atStart, setAtStart] = useState(openedAtStart);
  const [maximised, setMaximised] = useState(false);
  // Per run id, the length of its output when the user cleared it.
  const [clearOffsets, setClearOffsets] = useState<Readonly<Record<string, number>>>({});
  // Successful copies; the copied look lasts while this is above 0.
  const [copies, setCopies] = useState(0);
  const [search, setSearch] = useState("");
  const [follow, setFollow] = useState(true);
  const [atBottom, setAtBottom] = useState(true);
  const [notice, setNotice] = useState("");
  const [selection, setSelection] = useState(selectedId);
  const outputRef = useRef<HTMLPreElement>(null);
  // Opened at start with nothing focused, it leaves the focus on the status
  // bar's "Terminal" button, the page's own way back to it.
  useFocusReturn(() => document.querySelector<HTMLElement>(".statusbar button"));
  // "Stop command" goes once the run has ended: its focus moves to Rerun.
  const drawerRef = useRef<HTMLElement>(null);
  useFocusKeeper(drawerRef, () => drawerRef.current?.querySelector<HTMLElement>('[aria-label="Rerun command"]'));

  // A run asked for unfolds the drawer the start-up opened folded.
  if (atStart !== openedAtStart) {
    setAtStart(openedAtStart);
    if (!openedAtStart) setCollapsed(false);
  }

  if (selection !== selectedId) {
    setSelection(selectedId);
    setSearch("");
    setFollow(true);
    setAtBottom(true);
  }

  const run = shownRun(runs, selectedId);
  const output = run?.output ?? "";
  const clearOffset = run ? (clearOffsets[run.id] ?? 0) : 0;
  // Where the cleaned text starts in the run's output as the page has held
  // it: the run list's joins move it as the bounded tail drops its front.
  const start = (run?.outputStart ?? 0) + clearOffset;
  const stream = run ? outputStream(run) : undefined;
  const cleanedBefore = useRef<{
    id: string;
    start: number;
    cleaned: CleanedOutput;
    stream: object | undefined;
  } | null>(null);
  // Cleaned again only when the output or the clear offset changed, and then
  // only where the text changed.
  const cleaned = useMemo(() => {
    const earlier = cleanedBefore.current;
    const before =
      earlier && earlier.id === run?.id
        ? {
            cleaned: earlier.cleaned,
            dropped: start - earlier.start,
            continues: stream !== undefined && stream === earlier.stream,
          }
        : undefined;
    return cleanOutputPieces(output.slice(clearOffset), before);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the earlier answer only saves work
  }, [output, clearOffset]);
  useEffect(() => {
    if (run) cleanedBefore.current = { id: run.id, start, cleaned, stream };
  });
  // The lines before the part of the tail the page holds count and number
  // on, unless the user cleared them.
  const hiddenLines = clearOffset === 0 ? (run?.outputHiddenLines ?? 0) : 0;
  // A search over a run the list holds only the newest part of reads the
  // run loaded whole (unless the user cleared it: then only what came since).
  const searched = useSearchedOutput(bridge, run, search !== "" && clearOffset === 0);
  const searchedCleaned = useMemo(() => (searched ? cleanOutputPieces(searched.output) : null), [searched]);
  const view = useMemo(
    () => (searchedCleaned ? outputView(searchedCleaned, search) : outputView(cleaned, search, hiddenLines)),
    [searchedCleaned, cleaned, search, hiddenLines],
  );
  const shown = view.shown;
  const keys = useMemo(() => rowKeys(shown), [shown]);
  const following = follow && atBottom;
  const rowWindow = useRowWindow(outputRef, shown.length, following);

  useEffect(() => {
    if (copies === 0) return;
    const timer = setTimeout(() => setCopies(0), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copies]);

  // Where the drawer last put the output's scroll position itself, so that
  // the scroll event of its own move is not taken for the user's. Rows out
  // of sight are laid out at an estimated height until they come into
  // view (the stylesheet's content-visibility), and their real height is
  // known only once a frame has drawn them: one jump to the end can land on
  // a long line's first rows, and the end moves on as they are drawn. So
  // the drawer goes to the end again in each frame until the end has stayed
  // put for two frames in a row, or until the user scrolls.
  const ownTop = useRef<number | null>(null);
  const runId = run?.id;
  useLayoutEffect(() => {
    const block = outputRef.current;
    if (!block || !follow || !atBottom) return;
    const toEnd = () => {
      block.scrollTop = block.scrollHeight;
      ownTop.current = block.scrollTop;
    };
    toEnd();
    let steady = 0;
    let frame = requestAnimationFrame(function settle() {
      if (ownTop.current === null) return;
      if (block.scrollHeight - block.scrollTop - block.clientHeight < 1) steady += 1;
      else {
        steady = 0;
        toEnd();
      }
      if (steady < 2) frame = requestAnimationFrame(settle);
    });
    return () => cancelAnimationFrame(frame);
    // Only these changes scroll; reaching the end by hand needs no jump.
  }, [shown, collapsed, runId, follow]);

  if (!run) return null;
  const drawn = rowWindow.drawn;
  const shownOne = run;
  const failure = run.details?.failure ?? null;

  function onScroll(event: UIEvent<HTMLPreElement>) {
    const block = event.currentTarget;
    rowWindow.onScroll();
    if (ownTop.current !== null && Math.abs(block.scrollTop - ownTop.current) < 1) return;
    ownTop.current = null;
    setAtBottom(block.scrollHeight - block.scrollTop - block.clientHeight < BOTTOM_SLACK_PX);
  }

  async function copy() {
    try {
      await navigator.clipboard.writeText(copiedText(shown));
      setCopies((count) => count + 1);
    } catch (error) {
      setNotice(errorText(error));
    }
  }

  async function exportLog() {
    try {
      await bridge.exportLog(shownOne);
    } catch (error) {
      setNotice(errorText(error));
    }
  }

  function findEvidence(evidence: string) {
    setSearch(evidenceSearch(evidence));
    setFollow(false);
    outputRef.current?.focus();
  }

  const classes = ["terminal-drawer", collapsed && "collapsed", maximised && "expanded"].filter(Boolean);
  const lineNotice = notice || (run.details?.logTruncated ? TRUNCATED_NOTICE : "");

  return (
    <section ref={drawerRef} className={classes.join(" ")} aria-label="Command session">
      <div className="terminal-toolbar">
        <span className="terminal-label">
          <Terminal size={13} /> EXECUTION
        </span>
        <div className="terminal-tabs">
          {tabRuns(runs, run).map((tab) => (
            <button
              key={tab.id}
              type="button"
              className={tab.id === run.id ? "selected" : undefined}
              onClick={() => onSelect(tab.id)}
            >
              <span className={`tiny-dot ${tab.status}`} />
              <Isolated text={tabProject(tab)} />{" "}
              <bdi className="tab-command">
                <VisibleControls text={tab.name.toLowerCase()} />
              </bdi>
            </button>
          ))}
        </div>
        <div className="terminal-tools">
          <button
            type="button"
            className="icon-btn"
            aria-label={collapsed ? "Expand terminal" : "Collapse terminal"}
            aria-expanded={!collapsed}
            onClick={() => setCollapsed((value) => !value)}
          >
            {collapsed ? <ChevronUp size={15} /> : <ChevronDown size={15} />}
          </button>
          <button
            type="button"
            className="icon-btn"
            aria-label="Maximize terminal"
            aria-pressed={maximised}
            onClick={() => {
              setMaximised((value) => !value);
              setCollapsed(false);
            }}
          >
            {maximised ? <Minimize2 size={14} /> : <Maximize2 size={14} />}
          </button>
          <button type="button" className="icon-btn" aria-label="Close terminal" onClick={onClose}>
            <X size={15} />
          </button>
        </div>
      </div>
      {!collapsed && (
        <>
          <div className="terminal-meta">
            <span className="terminal-prompt">❯</span>
            <code>
              <VisibleControls text={run.command} />
            </code>
            <span className="terminal-path">
              <VisibleControls text={run.cwd} />
            </span>
            <span className="terminal-time" title={localDateTime(run.startedAt)}>
              {timeText(run)}
            </span>
            <IconButton label="Copy output" onClick={copy}>
              {copies > 0 ? <Check size={13} /> : <Copy size={13} />}
            </IconButton>
            <IconButton
              label="Clear visible output"
              onClick={() => setClearOffsets((offsets) => ({ ...offsets, [shownOne.id]: shownOne.output.length }))}
            >
              <Eraser size={13} />
            </IconButton>
            <IconButton label="Rerun command" onClick={() => onRerun(shownOne)}>
              <RotateCw size={13} />
            </IconButton>
            {isActive(run.status) && (
              <IconButton label="Stop command" className="icon-btn danger" onClick={() => onStop(shownOne)}>
                <Square size={13} />
              </IconButton>
            )}
          </div>
          <ExecutionDetails key={run.id} run={run} runs={runs} onSelect={onSelect} />
          {/* The page's one live region tells of the failure as the run ends. */}
          {failure && (
            <div className="execution-failure" role="status" aria-live="off">
              <strong>{failure.summary}</strong>
              <p>{failure.nextStep}</p>
              <button type="button" onClick={() => findEvidence(failure.evidence)}>
                Find evidence in output
              </button>
              <code>
                <VisibleControls text={failure.evidence} />
              </code>
              <p>
                Retry creates a fresh execution and requires new preflight and approval. Check partial side effects
                first.
              </p>
            </div>
          )}
          <div className="output-controls">
            <input
              type="search"
              aria-label="Search output"
              placeholder="Search output…"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
            <button
              type="button"
              aria-pressed={follow}
              onClick={() => {
                setAtBottom(true);
                setFollow((value) => !value);
              }}
            >
              {follow ? "Pause scrolling" : "Follow output"}
            </button>
            <button type="button" onClick={exportLog}>
              Export sanitized log
            </button>
            <span>{countText(view.count)}</span>
          </div>
          {lineNotice && <div className="log-notice">{lineNotice}</div>}
          <pre
            ref={outputRef}
            className="terminal-output"
            tabIndex={0}
            aria-label="Execution output"
            onScroll={onScroll}
          >
            {drawn.before > 0 && <div className="window-spacer" aria-hidden="true" style={{ height: drawn.before }} />}
            {shown.slice(drawn.start, drawn.end).map((line, index) => (
              <OutputRow key={keys[drawn.start + index]} number={line.number} text={line.text} />
            ))}
            {drawn.after > 0 && <div className="window-spacer" aria-hidden="true" style={{ height: drawn.after }} />}
            {run.status === "running" && <TerminalCursor />}
          </pre>
        </>
      )}
    </section>
  );
}
