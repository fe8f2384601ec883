import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { startAnalytics } from "./analytics";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { choosePageBridge } from "./page_bridge";
import "./styles.css";

// Before the first render, so the first page view and early errors are seen.
startAnalytics();

const { bridge, mode, resetDemo } = choosePageBridge();

// The frame itself failing leaves nothing to go back to but a fresh start.
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary back="Reload Torvane" onBack={() => window.location.reload()}>
      <App bridge={bridge} mode={mode} resetDemo={resetDemo} />
    </ErrorBoundary>
  </StrictMode>,
);
