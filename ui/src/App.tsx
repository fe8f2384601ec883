// The root component. For now it shows the product and, in the desktop
// window, how many projects the native side knows.
import { useEffect, useState } from "react";
import type { DesktopBridge } from "./desktop";

interface SnapshotReply {
  projects: unknown[];
}

export function projectCountText(count: number): string {
  return count === 1 ? "1 project" : `${count} projects`;
}

export function App({ bridge }: { bridge?: DesktopBridge }) {
  const [status, setStatus] = useState(bridge ? "Loading…" : "Browser demo");

  useEffect(() => {
    if (!bridge) return;
    let live = true;
    bridge
      .invoke<SnapshotReply>("snapshot")
      .then((snapshot) => live && setStatus(projectCountText(snapshot.projects.length)))
      .catch((error: unknown) =>
        live && setStatus(typeof error === "string" ? error : `Error: ${String(error)}`),
      );
    return () => {
      live = false;
    };
  }, [bridge]);

  return (
    <main className="app">
      <h1>Torvane</h1>
      <p data-testid="status">{status}</p>
    </main>
  );
}
