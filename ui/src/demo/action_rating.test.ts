// The demo rates actions as the engine does: both read the same table of
// actions (the engine's side in src/app/wire_test.cpp).
import { describe, expect, it } from "vitest";
import tableText from "../../../tests/data/action_policies.json?raw";
import type { Preset, Project, Risk } from "../records";
import { newAction } from "../records/new_action";
import { rateAction } from "./action_rating";
import { createDemoEngine } from "./engine";

interface PolicyCase {
  case: string;
  action: { environment?: string; dangerous?: boolean; confirmation?: boolean; confirmationMode?: string; policyRisk?: string };
  risk: Risk;
  protected: boolean;
}

const table = (JSON.parse(tableText) as unknown[]).filter((item): item is PolicyCase => typeof item !== "string");

function actionOf({ action }: PolicyCase): Preset {
  const { policyRisk, confirmationMode, ...flags } = action;
  return newAction("Act", "true", "Custom", {
    id: "a1",
    ...flags,
    ...(confirmationMode === undefined ? {} : { confirmationMode: confirmationMode as Preset["confirmationMode"] }),
    // An unknown risk text can reach the demo through its saved state.
    ...(policyRisk === undefined ? {} : { policy: { risk: policyRisk as Risk } }),
  });
}

function projectWith(action: Preset): Project {
  return {
    id: "p1",
    name: "Quillmere",
    path: "~/Code/rated",
    description: "",
    technologies: [],
    packageManager: "",
    git: { branch: "main", commit: "abc1234", message: "", remote: "", changes: 0, ahead: 0, behind: 0 },
    commands: [action],
    suggestions: [action],
    favorite: false,
    group: "Kestrow",
    color: "blue",
    envFiles: [],
  };
}

describe.each(table)("$case", (policyCase) => {
  it("is rated as the engine rates it", () => {
    expect(rateAction(actionOf(policyCase))).toEqual({ effectiveRisk: policyCase.risk, protected: policyCase.protected });
  });

  it("is answered, reviewed and confirmed by the demo with that rating", async () => {
    const engine = createDemoEngine({ storage: null, timers: { setTimeout: () => 0, clearTimeout: () => {} } });
    const saved = await engine.save(projectWith(actionOf(policyCase)));
    const listed = (await engine.snapshot()).projects.find((project) => project.id === "p1")!;
    for (const action of [saved.commands[0]!, listed.commands[0]!, listed.suggestions![0]!]) {
      expect(action).toMatchObject({ effectiveRisk: policyCase.risk, protected: policyCase.protected });
    }
    const review = await engine.prepare("p1", "a1");
    expect(review.details?.risk).toBe(policyCase.risk);
    const launched = await engine.run(review.id, policyCase.protected ? "Quillmere" : "run", false);
    expect(launched.status).toBe("running");
  });
});

describe("the demo's saved state", () => {
  it("keeps the records alone, whatever rating the page hands back", async () => {
    const data = new Map<string, string>();
    const storage = { getItem: (key: string) => data.get(key) ?? null, setItem: (key: string, value: string) => void data.set(key, value) };
    const engine = createDemoEngine({ storage, timers: { setTimeout: () => 0, clearTimeout: () => {} } });
    // A stale rating, as an edited action carries until the answer replaces it.
    const stale = { ...newAction("Ship", "./ship.sh", "Deploy", { id: "a1", environment: "Production" }), effectiveRisk: "safe" as const, protected: false };
    const saved = await engine.save(projectWith(stale));
    expect(saved.commands[0]).toMatchObject({ effectiveRisk: "production_critical", protected: true });
    expect([...data.values()].join("")).not.toMatch(/effectiveRisk|"protected"/);
  });
});
