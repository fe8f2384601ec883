import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { desktop } from "./desktop";
import "./styles.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App bridge={desktop} />
  </StrictMode>,
);
