// The interface is embedded into the executable as a fixed table of four
// files (index.html, favicon.svg, one script, one stylesheet), so the build
// never splits code and inlines every other asset.
import tailwindcss from "@tailwindcss/vite";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The config runs in Node.js; the interface's own types know no Node.js.
declare const process: { env: Record<string, string | undefined> };

// Each lucide icon gives its few SVG children random six-character React
// keys. Keys need only be unique among one icon's children, and random ones
// are the one part of the icons that does not compress: numbered instead.
function numberedIconKeys(): Plugin {
  return {
    name: "torvane:numbered-icon-keys",
    enforce: "pre",
    transform(code, id) {
      if (!/[\\/]lucide-react[\\/]dist[\\/]esm[\\/]icons[\\/][^\\/]+\.js$/.test(id)) return null;
      let next = 0;
      return { code: code.replace(/\bkey: "[a-z0-9]+"/g, () => `key: "${next++}"`), map: null };
    },
  };
}

// Every icon here sits beside its text or inside a button that carries the
// name, so assistive technology is told nothing by the drawing itself: each
// icon is hidden from it unless a caller says otherwise.
function hiddenIcons(): Plugin {
  return {
    name: "torvane:hidden-icons",
    enforce: "pre",
    transform(code, id) {
      if (!/[\\/]lucide-react[\\/]dist[\\/]esm[\\/]defaultAttributes\.js$/.test(id)) return null;
      const marked = code.replace(/var defaultAttributes = \{/, '$&\n  "aria-hidden": "true",');
      if (marked === code) throw new Error("lucide-react's default icon attributes are no longer where this build looks");
      return { code: marked, map: null };
    },
  };
}

export default defineConfig({
  plugins: [tailwindcss(), numberedIconKeys(), hiddenIcons()],
  oxc: { jsx: { runtime: "automatic" } },
  // `./dev demo PORT` gives each port its own cache folder: Vite keeps the
  // lock there that refuses a second server of the same project.
  cacheDir: process.env.TORVANE_VITE_CACHE_DIR,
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
