// A run's output on the page. Snapshots list runs without it and each pushed
// update carries only what was added since the run's previous push, placed by
// stream offsets (bytes of output since launch). This joins a listed run's
// output with what arrives, keeping the same bounded tail the engine keeps,
// or marks the output as not held so that the page loads the run whole.
// A printer faster than the page is followed by pushes that skip: each
// carries the newest lines only, and the page holds that part of the tail
// with the count of the lines before it, until the engine sends the whole
// tail again (once the printer slows), or the page loads a run that has
// ended whole.
import type { OutputEvent, Run } from "../records";

/** The engine's bounds on a run's output and on its output events. */
export const OUTPUT_LIMIT_BYTES = 1048576;
export const EVENT_LIMIT = 1000;
export const EVENT_TEXT_LIMIT_BYTES = 131072;

// Runs whose outputs are one text cut at its front and extended at its end by
// the joins below share a token: whoever derived something from one of them
// (the drawer's cleaned lines) can take the next as that text with its front
// gone and more after it, without reading the megabyte to compare.
const streams = new WeakMap<Run, object>();

/** The token of the run's output text as the joins carry it on, if it has one. */
export function outputStream(run: Run): object | undefined {
  return streams.get(run);
}

function continuing(run: Run, from: Run): Run {
  let stream = streams.get(from);
  if (stream === undefined) {
    stream = {};
    streams.set(from, stream);
  }
  streams.set(run, stream);
  return run;
}

function starting(run: Run): Run {
  streams.set(run, {});
  return run;
}

/** Whether the page holds the run's output (and its events). */
export function holdsOutput(run: Run): boolean {
  return run.outputOmitted !== true;
}

const NOT_ASCII = /[^\x00-\x7f]/;

function utf8Length(text: string): number {
  // Most output is ASCII: one byte a unit, found by one native scan.
  const first = text.search(NOT_ASCII);
  if (first < 0) return text.length;
  let bytes = first;
  for (let index = first; index < text.length; index++) {
    const code = text.charCodeAt(index);
    if (code < 0x80) bytes += 1;
    else if (code < 0x800) bytes += 2;
    else if (code >= 0xd800 && code <= 0xdbff && index + 1 < text.length) {
      bytes += 4;
      index++;
    } else bytes += 3;
  }
  return bytes;
}

/** The newest OUTPUT_LIMIT_BYTES of an output, as the engine cuts its log. */
interface Tail {
  text: string;
  /** UTF-16 units that went from the front. */
  dropped: number;
  /** UTF-8 bytes of `text`. */
  bytes: number;
}

/**
 * The newest OUTPUT_LIMIT_BYTES of a text of `bytes` UTF-8 bytes, starting
 * on a character: only the front that goes is looked at.
 */
function outputTail(text: string, bytes: number): Tail {
  let excess = bytes - OUTPUT_LIMIT_BYTES;
  if (excess <= 0) return { text, dropped: 0, bytes };
  let cut = 0;
  while (excess > 0 && cut < text.length) {
    const code = text.charCodeAt(cut);
    const pair = code >= 0xd800 && code <= 0xdbff && cut + 1 < text.length;
    const size = code < 0x80 ? 1 : code < 0x800 ? 2 : pair ? 4 : 3;
    excess -= size;
    bytes -= size;
    cut += pair ? 2 : 1;
  }
  return { text: text.slice(cut), dropped: cut, bytes };
}

/** The UTF-8 bytes of the output a run holds: kept by the joins, else counted. */
function heldBytes(run: Run): number {
  return run.outputBytes ?? utf8Length(run.output);
}

/** The UTF-8 bytes of a push's text: its stream offsets tell, without counting. */
function pushedBytes(run: Run): number {
  return run.outputFrom !== undefined && run.outputTo !== undefined
    ? run.outputTo - run.outputFrom
    : utf8Length(run.output);
}

// An event's text never changes, and the same event object stays in the
// list from push to push: its size is counted once.
const eventBytes = new WeakMap<OutputEvent, number>();

function eventSize(event: OutputEvent): number {
  let bytes = eventBytes.get(event);
  if (bytes === undefined) {
    bytes = utf8Length(event.text);
    eventBytes.set(event, bytes);
  }
  return bytes;
}

function boundedEvents(events: OutputEvent[]): OutputEvent[] {
  let start = Math.max(0, events.length - EVENT_LIMIT);
  let bytes = 0;
  for (let index = start; index < events.length; index++) bytes += eventSize(events[index]!);
  while (start < events.length && bytes > EVENT_TEXT_LIMIT_BYTES) {
    bytes -= eventSize(events[start]!);
    start++;
  }
  return start === 0 ? events : events.slice(start);
}

/** Whether the page holds the run's whole retained output, not only its newest part. */
export function holdsWholeOutput(run: Run): boolean {
  return holdsOutput(run) && !(run.outputHiddenLines !== undefined && run.outputHiddenLines > 0);
}

/** The line feeds in `text` from `start` to `end`. */
export function lineFeeds(text: string, start = 0, end = text.length): number {
  let count = 0;
  for (let at = text.indexOf("\n", start); at >= 0 && at < end; at = text.indexOf("\n", at + 1)) count++;
  return count;
}

function withoutOffsets(run: Run): Run {
  const {
    outputFrom: _from,
    outputWhole: _whole,
    outputSkipped: _skipped,
    outputLinesBefore: _before,
    outputHiddenLines: _hidden,
    outputHeldLines: _held,
    outputBytes: _bytes,
    ...rest
  } = run;
  return rest;
}

/** The part of the tail the page holds after a push: the lines before it, when there are any. */
function hiddenPart(hidden: number, held: number): Partial<Run> {
  return hidden > 0 ? { outputHiddenLines: hidden, outputHeldLines: held } : {};
}

function notHeld(run: Run): Run {
  const { outputTo: _to, outputStart: _start, ...rest } = withoutOffsets(run);
  return {
    ...rest,
    output: "",
    outputOmitted: true,
    ...(rest.details ? { details: { ...rest.details, outputEvents: [] } } : {}),
  };
}

function withHeldOutput(run: Run, from: Run): Run {
  const { outputOmitted: _omitted, outputTo: _to, outputStart: _start, ...rest } = withoutOffsets(run);
  return {
    ...rest,
    output: from.output,
    ...(from.outputTo !== undefined ? { outputTo: from.outputTo } : {}),
    ...(from.outputStart !== undefined ? { outputStart: from.outputStart } : {}),
    ...(from.outputBytes !== undefined ? { outputBytes: from.outputBytes } : {}),
    ...hiddenPart(from.outputHiddenLines ?? 0, from.outputHeldLines ?? 0),
    details: { ...rest.details, outputEvents: from.details?.outputEvents ?? [] },
  };
}

/**
 * The incoming run as it takes the listed one's place, with the output the
 * page now holds: a push's text joined when it follows what is held, a
 * push of the whole tail taken as it is, a summary keeping the held output when it describes the same revision, a
 * whole run as it is. Anything else leaves the output not held.
 */
export function joinedRun(listed: Run | undefined, incoming: Run): Run {
  if (incoming.outputFrom !== undefined) {
    const follows =
      listed !== undefined && holdsOutput(listed) && listed.outputTo === incoming.outputFrom;
    if (follows) {
      const tail = outputTail(listed.output + incoming.output, heldBytes(listed) + pushedBytes(incoming));
      const { text: output, dropped } = tail;
      const events = boundedEvents([
        ...(listed.details?.outputEvents ?? []),
        ...(incoming.details?.outputEvents ?? []),
      ]);
      const start = (listed.outputStart ?? 0) + dropped;
      // Lines before the held part: what the engine counts before this push,
      // less those the page holds of it.
      const hiddenBefore = listed.outputHiddenLines ?? 0;
      let hidden = 0;
      let held = 0;
      if (hiddenBefore > 0 && incoming.outputLinesBefore !== undefined) {
        const joined = listed.output + incoming.output;
        const heldBefore = (listed.outputHeldLines ?? 0) - lineFeeds(joined, 0, dropped);
        hidden = Math.max(0, incoming.outputLinesBefore - heldBefore);
        held = heldBefore + lineFeeds(incoming.output);
      }
      return continuing(
        {
          ...withoutOffsets(incoming),
          output,
          outputBytes: tail.bytes,
          ...(start > 0 ? { outputStart: start } : {}),
          ...hiddenPart(hidden, held),
          details: { ...incoming.details, outputEvents: events },
        },
        listed,
      );
    }
    // A push of the whole retained tail (the first, or after a printer
    // filled the tail between two pushes) stands on its own.
    if (incoming.outputFrom === 0 || incoming.outputWhole) {
      return starting({ ...withoutOffsets(incoming), outputBytes: pushedBytes(incoming) });
    }
    // So does one that skipped: the newest lines, after the count of those
    // before them.
    if (incoming.outputSkipped) {
      return starting({
        ...withoutOffsets(incoming),
        outputBytes: pushedBytes(incoming),
        ...hiddenPart(incoming.outputLinesBefore ?? 0, lineFeeds(incoming.output)),
      });
    }
    return notHeld(incoming);
  }
  if (incoming.outputOmitted) {
    const same =
      listed !== undefined &&
      holdsOutput(listed) &&
      (listed.details?.revision ?? 0) === (incoming.details?.revision ?? 0);
    return same ? continuing(withHeldOutput(incoming, listed), listed) : notHeld(incoming);
  }
  return incoming;
}

/**
 * A whole run (a load's answer) that lost to the listed copy by revision
 * still brings the output the listed copy lacks.
 */
export function withLoadedOutput(listed: Run, loaded: Run): Run {
  if (holdsOutput(listed) || loaded.outputOmitted || loaded.outputFrom !== undefined) return listed;
  const {
    outputStart: _start,
    outputHiddenLines: _hidden,
    outputHeldLines: _held,
    outputBytes: _bytes,
    ...whole
  } = loaded;
  return withHeldOutput(listed, whole);
}
