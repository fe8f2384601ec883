/// <reference types="vite/client" />

// Build-time settings of the interface; see .env.example.
interface ImportMetaEnv {
  readonly VITE_ANALYTICS_KEY?: string;
  readonly VITE_ANALYTICS_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
