import { describe, expect, it, vi } from "vitest";
import { preset, project } from "../test_fixtures";
import type { Project } from "../records";
import { importable, importCandidates, importedProject, importLabel, registeredFolders, tickedByDefault } from "./add_project";

const api = project("api", {
  commands: [preset("api-dev"), preset("api-test"), preset("api-lint")],
  suggestions: [preset("api-clean")],
});
const web = project("web", { commands: [preset("web-dev")] });
const docs = project("docs", { commands: [] });

describe("candidates", () => {
  it("a search ticks every candidate and every detected action of each", () => {
    const ticked = tickedByDefault([api, web, docs]);
    expect([...ticked.projects]).toEqual(["api", "web", "docs"]);
    expect([...ticked.actions]).toEqual(["api-dev", "api-test", "api-lint", "web-dev"]);
  });

  it("a search leaves unticked the candidates whose folder is registered, compared as the exact path text", () => {
    const registered = registeredFolders([project("stored", { path: api.path }), project("near", { path: `${web.path}/` })]);
    const ticked = tickedByDefault([api, web, docs], registered);
    expect([...ticked.projects]).toEqual(["web", "docs"]);
    expect([...ticked.actions]).toEqual(["web-dev"]);
  });

  it("an import takes the ticked candidates whose folder is not registered by then", () => {
    const ticked = new Set(["api", "web"]);
    expect([...importable([api, web, docs], ticked, registeredFolders([]))]).toEqual(["api", "web"]);
    expect([...importable([api, web, docs], ticked, registeredFolders([web]))]).toEqual(["api"]);
  });

  it("imports the ticked detected actions in order, the others after its own suggestions", () => {
    const saved = importedProject(api, new Set(["api-lint", "api-dev", "web-dev"]));
    expect(saved.commands.map((action) => action.id)).toEqual(["api-dev", "api-lint"]);
    expect(saved.suggestions?.map((action) => action.id)).toEqual(["api-clean", "api-test"]);
    expect(saved).toMatchObject({ id: "api", path: api.path });
    expect(importedProject(web, new Set()).suggestions?.map((action) => action.id)).toEqual(["web-dev"]);
  });

  it.each([
    [0, "Import projects"],
    [1, "Import 1 project"],
    [3, "Import 3 projects"],
  ])("the import button for %i ticked reads %j", (count, text) => {
    expect(importLabel(count)).toBe(text);
  });
});

describe("import", () => {
  const all = new Set(["api-dev", "api-test", "api-lint", "web-dev"]);

  it("saves the ticked candidates in list order, each after the one before has answered", async () => {
    const order: string[] = [];
    let pending = 0;
    const save = vi.fn(async (candidate: Project) => {
      expect(pending).toBe(0);
      pending += 1;
      await new Promise((done) => setTimeout(done, 1));
      pending -= 1;
      order.push(candidate.id);
      return candidate;
    });
    const saved: string[] = [];
    await importCandidates([api, web, docs], new Set(["docs", "api"]), all, save, (c) => saved.push(c.id));
    expect(order).toEqual(["api", "docs"]);
    expect(saved).toEqual(["api", "docs"]);
  });

  it("stops at the first failure, passing it on, with only the ones before it reported saved", async () => {
    const refusal = "This directory is already registered.";
    const save = vi.fn(async (candidate: Project) => {
      if (candidate.id === "web") throw refusal;
      return candidate;
    });
    const saved: string[] = [];
    const ticked = new Set(["api", "web", "docs"]);
    await expect(importCandidates([api, web, docs], ticked, all, save, (c) => saved.push(c.id))).rejects.toBe(refusal);
    expect(saved).toEqual(["api"]);
    expect(save.mock.calls.map(([candidate]) => candidate.id)).toEqual(["api", "web"]);
  });
});
