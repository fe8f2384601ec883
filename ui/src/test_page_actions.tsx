// The shell's page actions as spies, for tests that draw a view, a page or a
// row without the shell.
import type { ReactNode } from "react";
import { vi, type Mock } from "vitest";
import { PageActionsContext, type PageActions } from "./page/page_actions";
import type { Project } from "./records";

export type FakePageActions = { [K in keyof PageActions]: Mock<PageActions[K]> };

export function fakePageActions(change: Partial<FakePageActions> = {}): FakePageActions {
  return {
    navigate: vi.fn(),
    openProject: vi.fn(),
    openReview: vi.fn(),
    showLogs: vi.fn(),
    stop: vi.fn(),
    save: vi.fn(async (saved: Project) => saved),
    open: vi.fn(),
    url: vi.fn(),
    copy: vi.fn(),
    inspectPort: vi.fn(),
    addProject: vi.fn(),
    addAction: vi.fn(),
    askRemoval: vi.fn(),
    openPalette: vi.fn(),
    groupAction: vi.fn(),
    stopAll: vi.fn(),
    checkGitStatus: vi.fn(),
    ...change,
  };
}

export function WithPageActions({ actions, children }: { actions: PageActions; children: ReactNode }) {
  return <PageActionsContext.Provider value={actions}>{children}</PageActionsContext.Provider>;
}
