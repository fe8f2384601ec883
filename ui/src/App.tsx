// The root component, for now a placeholder: the product, the mode and what
// the start-up sequence brought (the project count, or the error's text).
import { useState } from "react";
import { bridge, mode } from "./bridge";
import { INITIAL_RUN_DATA, useRunUpdates, withRunUpdate, withSnapshot, type RunSource } from "./runs";

const defaultSource: RunSource = { bridge, mode };

export function projectCountText(count: number): string {
  return count === 1 ? "1 project" : `${count} projects`;
}

export function App({ source = defaultSource }: { source?: RunSource }) {
  const [data, setData] = useState(INITIAL_RUN_DATA);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");

  useRunUpdates(source, {
    onSnapshot: (snapshot) => setData((state) => withSnapshot(state, snapshot)),
    onRunUpdate: (run) => setData((state) => withRunUpdate(state, run)),
    onNotice: () => {},
    onError: setError,
    onLoaded: () => setLoading(false),
  });

  const status = error || (loading ? "Loading…" : projectCountText(data.projects.length));
  return (
    <main className="app">
      <h1>Torvane</h1>
      <p data-testid="mode">{source.mode === "desktop" ? "Local machine" : "Browser demo"}</p>
      <p data-testid="status">{status}</p>
    </main>
  );
}
