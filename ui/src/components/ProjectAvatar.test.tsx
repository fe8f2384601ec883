import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { project } from "../test_fixtures";
import { ProjectAvatar } from "./ProjectAvatar";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  document.body.innerHTML = "";
});

function tileClass(color: string, small = false): string {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(<ProjectAvatar project={project("p1", { color })} small={small} />));
  const tile = host.querySelector(".project-icon");
  const classes = tile?.getAttribute("class") ?? "";
  act(() => root.unmount());
  return classes;
}

describe("ProjectAvatar colour", () => {
  it.each(["blue", "purple", "teal", "orange", "lime", "pink"])("keeps the known word %s", (color) => {
    expect(tileClass(color)).toBe(`project-icon ${color}`);
    expect(tileClass(color, true)).toBe(`project-icon ${color} small`);
  });

  it.each([
    ["text that would add classes", "red;background:url(x) running failed"],
    ["a word with blanks around it", " blue "],
    ["a known word in capitals", "Blue"],
    ["an unknown word", "red"],
    ["an empty colour", ""],
    ["a name of the object prototype", "constructor"],
  ])("gives %s the plain look", (_, color) => {
    expect(tileClass(color)).toBe("project-icon");
    expect(tileClass(color, true)).toBe("project-icon small");
  });
});
