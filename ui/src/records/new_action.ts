// The one factory for a fresh action: the action editor starts a blank form
// from it and the browser demo builds its sample actions with it, so both
// agree on what an action that nobody has configured yet looks like.
import { randomId } from "./ids";
import type { Preset } from "./";

// Everyday actions are shown among the pinned ones; only a dev server keeps running.
const PINNED_CATEGORIES = new Set(["Development", "Build", "Test", "Deploy"]);

export function newAction(name: string, command: string, category: string, overrides: Partial<Preset> = {}): Preset {
  return {
    id: randomId(),
    name,
    description: "",
    command,
    cwd: "",
    category,
    icon: "Terminal",
    environment: "Local",
    confirmation: false,
    confirmationMode: "Never",
    dangerous: false,
    pinned: PINNED_CATEGORIES.has(category),
    sortOrder: 0,
    keyboardShortcut: "",
    persistent: category === "Development",
    concurrent: false,
    env: {},
    ...overrides,
  };
}
