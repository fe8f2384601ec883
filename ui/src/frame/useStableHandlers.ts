// Handlers that stay the same functions, in the same object, from one
// drawing to the next while always calling the ones passed last. The shell
// makes its handlers afresh at every drawing; handed out as one such object
// (the page actions), they let the rows that read them skip drawing when
// nothing of theirs changed.
import { useLayoutEffect, useRef, useState } from "react";

type Handlers = Record<string, (...args: never[]) => unknown>;

export function useStableHandlers<T extends Handlers>(handlers: T): T {
  const latest = useRef(handlers);
  useLayoutEffect(() => {
    latest.current = handlers;
  });
  // The names are those of the first drawing; a handler is looked up when called.
  const [stable] = useState(
    () =>
      Object.fromEntries(
        Object.keys(handlers).map((name) => [
          name,
          (...args: never[]) => (latest.current[name] as (...args: never[]) => unknown)(...args),
        ]),
      ) as T,
  );
  return stable;
}
