import { describe, expect, it } from "vitest";
import { randomId } from "./ids";

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("randomId", () => {
  it("builds a version-4 UUID where randomUUID is missing (no secure context)", () => {
    const getRandomValues = <T extends ArrayBufferView | null>(array: T): T => {
      (array as unknown as Uint8Array).fill(0xff);
      return array;
    };
    const id = randomId({ getRandomValues });
    expect(id).toMatch(UUID_V4);
    expect(id).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
    expect(randomId({ getRandomValues: crypto.getRandomValues.bind(crypto) })).toMatch(UUID_V4);
  });

  it("uses randomUUID where it exists", () => {
    expect(randomId()).toMatch(UUID_V4);
  });
});
