// The interface's folders stand in layers: a folder may use the ones below it,
// never one that uses it back. Read from the imports as written, so a move
// or a new import that closes a loop between two folders fails here.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SRC = dirname(fileURLToPath(import.meta.url));

type Graph = Map<string, Map<string, string>>;

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** The top folder of a path under src/, or null for the files at its root. */
function folderOf(path: string): string | null {
  const parts = relative(SRC, path).split(sep);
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
      const to = folderOf(resolve(dirname(path), specifier!));
      if (to === null || to === from) continue;
      const edges = graph.get(from) ?? new Map<string, string>();
      if (!edges.has(to)) edges.set(to, `${relative(SRC, path)} imports ${specifier}`);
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
    const files = sources(SRC).map((path) => ({ path, text: readFileSync(path, "utf8") }));
    const graph = folderGraph(files);
    expect(graph.size).toBeGreaterThan(5);
    expect(folderCycle(graph)).toEqual([]);
  });

  it("finds a loop that runs through several folders", () => {
    const file = (path: string, text: string) => ({ path: join(SRC, path), text });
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
