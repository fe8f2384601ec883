import { describe, expect, it, vi } from "vitest";
import type { DesktopBridge, DesktopEvent, OpenDialogOptions } from "./injected";
import type { Project, Run } from "../records";
import { createDesktopClient } from "./desktop";
import { errorText } from "./errors";
import type { BridgeOperations } from "./operations";

// A desktop bridge that records each command with the JSON text of its
// arguments (what the native side sees) and answers with `reply`.
function fakeDesktop(reply: unknown = "reply") {
  const sent: Array<[string, string]> = [];
  const listeners = new Map<string, (event: DesktopEvent) => void>();
  const opened: OpenDialogOptions[] = [];
  let picked: string | string[] | null = "/home/me/code";
  const desktop: DesktopBridge = {
    invoke: async <T,>(command: string, args?: Record<string, unknown>) => {
      sent.push([command, JSON.stringify(args)]);
      return reply as T;
    },
    listen: async <T,>(event: string, callback: (event: DesktopEvent<T>) => void) => {
      listeners.set(event, callback as (event: DesktopEvent) => void);
      return () => listeners.delete(event);
    },
    dialog: {
      open: async (options) => {
        opened.push(options!);
        return picked;
      },
    },
  };
  return { desktop, sent, listeners, opened, pick: (value: typeof picked) => (picked = value) };
}

const project = { id: "p1", name: "Atlas" } as Project;
const someRun = { id: "r1" } as Run;

describe("desktop client", () => {
  const cases: Array<[string, (client: BridgeOperations) => Promise<unknown>, string, string]> = [
    ["snapshot", (c) => c.snapshot(), "snapshot", "{}"],
    ["refresh", (c) => c.refresh(), "refresh_projects", "{}"],
    ["an explicit refresh", (c) => c.refresh(false), "refresh_projects", "{}"],
    ["an automatic refresh", (c) => c.refresh(true), "refresh_projects", '{"automatic":true}'],
    ["detect", (c) => c.detect("/code/a"), "detect_project", '{"path":"/code/a"}'],
    ["scan", (c) => c.scan("/code"), "scan_projects", '{"path":"/code"}'],
    ["suggestions", (c) => c.suggestions("p1"), "suggest_actions", '{"projectId":"p1"}'],
    ["save", (c) => c.save(project), "save_project", '{"project":{"id":"p1","name":"Atlas"}}'],
    ["remove", (c) => c.remove("p1"), "remove_project", '{"projectId":"p1"}'],
    ["retention without a count", (c) => c.retention(), "history_retention", "{}"],
    ["retention with a count", (c) => c.retention(1000), "history_retention", '{"count":1000}'],
    ["prepare a first run", (c) => c.prepare("p1", "a1"), "prepare_execution", '{"projectId":"p1","presetId":"a1"}'],
    ["prepare a rerun", (c) => c.prepare("p1", "a1", "r0"), "prepare_execution", '{"projectId":"p1","presetId":"a1","retryOf":"r0"}'],
    ["run", (c) => c.run("r1", "Atlas", false), "run_command", '{"executionId":"r1","confirmation":"Atlas","warnings":false}'],
    ["stop", (c) => c.stop("r1"), "stop_command", '{"runId":"r1"}'],
    ["open", (c) => c.open("p1", "terminal"), "open_project", '{"projectId":"p1","target":"terminal"}'],
    ["url", (c) => c.url("http://localhost:3000"), "open_url", '{"url":"http://localhost:3000"}'],
    ["portOwner", (c) => c.portOwner(3000), "port_owner", '{"port":3000}'],
  ];
  it.each(cases)("%s sends one command with exactly its keys and hands back the reply", async (_name, call, command, args) => {
    const fake = fakeDesktop({ answer: 42 });
    await expect(call(createDesktopClient(fake.desktop))).resolves.toEqual({ answer: 42 });
    expect(fake.sent).toEqual([[command, args]]);
  });

  it("exportLog sends the run's id and hands back nothing", async () => {
    const fake = fakeDesktop("/tmp/torvane-r1.log");
    await expect(createDesktopClient(fake.desktop).exportLog(someRun)).resolves.toBeUndefined();
    expect(fake.sent).toEqual([["export_execution", '{"runId":"r1"}']]);
  });

  it("hands a command's error on as the text received", async () => {
    const fake = fakeDesktop();
    fake.desktop.invoke = () => Promise.reject("Project not registered");
    const failure = await createDesktopClient(fake.desktop).remove("p9").catch((error: unknown) => error);
    expect(failure).toBe("Project not registered");
    expect(errorText(failure)).toBe("Project not registered");
  });

  it("pickDirectory starts in the field's folder only when it is absolute", async () => {
    const fake = fakeDesktop();
    const client = createDesktopClient(fake.desktop);
    await expect(client.pickDirectory("/home/me")).resolves.toBe("/home/me/code");
    await client.pickDirectory("~/Code/");
    await client.pickDirectory("");
    const base = { directory: true, multiple: false, title: "Choose a project folder" };
    expect(fake.opened).toEqual([{ ...base, defaultPath: "/home/me" }, base, base]);
    expect(fake.opened.every((options) => Object.isFrozen(options))).toBe(true);
    expect("defaultPath" in fake.opened[1]!).toBe(false);
  });

  it.each([[null], [["/a", "/b"]]])("pickDirectory answers null for %j", async (answer) => {
    const fake = fakeDesktop();
    fake.pick(answer);
    await expect(createDesktopClient(fake.desktop).pickDirectory("/")).resolves.toBeNull();
  });

  it("subscribeProjectGit passes each project-git payload on until undone", async () => {
    const fake = fakeDesktop();
    const seen = vi.fn();
    const unsubscribe = await createDesktopClient(fake.desktop).subscribeProjectGit(seen);
    const deliver = fake.listeners.get("project-git")!;
    const change = { projectId: "p1", git: { branch: "main" } };
    deliver({ event: "project-git", payload: change });
    unsubscribe();
    deliver({ event: "project-git", payload: { projectId: "late" } });
    expect(seen.mock.calls).toEqual([[change]]);
    expect(fake.listeners.size).toBe(0);
  });

  it("subscribe passes each run-update payload on until undone", async () => {
    const fake = fakeDesktop();
    const seen = vi.fn();
    const unsubscribe = await createDesktopClient(fake.desktop).subscribe(seen);
    const deliver = fake.listeners.get("run-update")!;
    deliver({ event: "run-update", payload: someRun });
    unsubscribe();
    deliver({ event: "run-update", payload: { id: "late" } });
    expect(seen.mock.calls).toEqual([[someRun]]);
    expect(fake.listeners.size).toBe(0);
  });
});

describe("errorText", () => {
  it.each([
    ["Command snapshot not found", "Command snapshot not found"],
    [new Error("Demo mode cannot open folders."), "Error: Demo mode cannot open folders."],
    [new TypeError("bad"), "Error: bad"],
  ])("%s reads %s", (error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
