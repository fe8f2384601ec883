// The interface is embedded into the executable as a fixed table of four
// files (index.html, favicon.svg, one script, one stylesheet), so the build
// never splits code and inlines every other asset.
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [tailwindcss()],
  oxc: { jsx: { runtime: "automatic" } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: () => true,
    modulePreload: false,
    rolldownOptions: {
      output: { codeSplitting: false },
    },
  },
  test: {
    environment: "jsdom",
    // Rendering thousands of lines in jsdom takes seconds on a shared, busy
    // machine; the default 5 s limit turned load into failures.
    testTimeout: 30_000,
    setupFiles: ["src/test_layout.ts"],
  },
});
