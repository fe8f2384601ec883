// The interface's folders stand in layers: a folder may use the ones below it,
// never one that uses it back. Read from the imports as written, so a move
// or a new import that closes a loop between two folders fails here.
import { describe, expect, it } from "vitest";

// Every source file under src/, as text, keyed by its path from src/ ("./views/ProjectCard.tsx").
const SOURCES = import.meta.glob<string>("./**/*.{ts,tsx}", { query: "?raw", import: "default", eager: true });

type Graph = Map<string, Map<string, string>>;

/** `specifier` read from the file at `from`, as a path from src/ without "./". */
function resolved(from: string, specifier: string): string {
  const parts = from.split("/").slice(0, -1);
  for (const part of specifier.split("/")) {
    if (part === "..") parts.pop();
    else if (part !== ".") parts.push(part);
  }
  return parts.filter((part) => part !== ".").join("/");
}

/** The top folder of a path from src/, or null for the files at its root. */
function folderOf(path: string): string | null {
  const parts = path.replace(/^\.\//, "").split("/");
  return parts.length > 1 ? parts[0]! : null;
}

const SPECIFIER = /(?:\bfrom|\bimport)\s*\(?\s*["'](\.{1,2}\/[^"']*)["']/g;

/** Folder → folder it imports → one import that shows it. */
function folderGraph(files: ReadonlyArray<{ path: string; text: string }>): Graph {
  const graph: Graph = new Map();
  for (const { path, text } of files) {
    const from = folderOf(path);
    if (from === null) continue;
    for (const [, specifier] of text.matchAll(SPECIFIER)) {
      const to = folderOf(resolved(path, specifier!));
      if (to === null || to === from) continue;
      const edges = graph.get(from) ?? new Map<string, string>();
      if (!edges.has(to)) edges.set(to, `${path.replace(/^\.\//, "")} imports ${specifier}`);
      graph.set(from, edges);
    }
  }
  return graph;
}

/** One loop between folders, as the imports that make it; empty when there is none. */
function folderCycle(graph: Graph): string[] {
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (folder: string): string[] => {
    const at = path.indexOf(folder);
    if (at >= 0) {
      const loop = [...path.slice(at), folder];
      return loop.slice(1).map((to, index) => graph.get(loop[index]!)!.get(to)!);
    }
    if (done.has(folder)) return [];
    path.push(folder);
    for (const next of graph.get(folder)?.keys() ?? []) {
      const found = visit(next);
      if (found.length > 0) return found;
    }
    path.pop();
    done.add(folder);
    return [];
  };
  for (const folder of graph.keys()) {
    const found = visit(folder);
    if (found.length > 0) return found;
  }
  return [];
}

describe("the folders of src/", () => {
  it("import one another in one direction only", () => {
    const files = Object.entries(SOURCES).map(([path, text]) => ({ path, text }));
    const graph = folderGraph(files);
    expect(graph.size).toBeGreaterThan(5);
    expect(folderCycle(graph)).toEqual([]);
  });

  it("finds a loop that runs through several folders", () => {
    const file = (path: string, text: string) => ({ path: `./${path}`, text });
    const graph = folderGraph([
      file("runs/a.ts", 'import { b } from "../page/b";'),
      file("page/b.ts", 'export { c } from "../views/c";'),
      file("views/c.tsx", 'const a = import("../runs/a");'),
      file("records/d.ts", 'import "../text/e";'),
      file("App.tsx", 'import { a } from "./runs/a";'),
    ]);
    expect(folderCycle(graph)).toEqual([
      "runs/a.ts imports ../page/b",
      "page/b.ts imports ../views/c",
      "views/c.tsx imports ../runs/a",
    ]);
  });
});
