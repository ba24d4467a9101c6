import { describe, expect, it } from "vitest";

import { blocksOf, blocksUpTo } from "./previewBlocks.js";

const lines = (n, width = 3) => Array.from({ length: n }, (_, i) => String(i).padStart(width, "0")).join("\n");

describe("blocksOf", () => {
  it.each([
    ["an empty text", "", 8, []],
    ["one short line", "abc", 8, ["abc"]],
    ["a line break only", "\n", 8, ["\n"]],
    ["lines that fill blocks exactly", "abc\ndef\nghi\n", 8, ["abc\ndef\n", "ghi\n"]],
    ["a cut inside a line, moved to its end", "abcdef\nghijkl\nm", 8, ["abcdef\nghijkl\n", "m"]],
    ["a line longer than a block", `${"x".repeat(20)}\nyz`, 8, [`${"x".repeat(20)}\n`, "yz"]],
    ["empty lines", "\n\n\n\n\n", 2, ["\n\n", "\n\n", "\n"]],
  ])("cuts %s after line breaks", (_, text, size, expected) => {
    expect(blocksOf(text, size).map((b) => b.text)).toEqual(expected);
  });

  it("gives back the whole text, each block with its count of lines", () => {
    for (const text of [lines(1000), `${lines(500, 40)}\n`, `{\n${lines(300)}\r\n}\n`]) {
      const blocks = blocksOf(text, 256);
      expect(blocks.map((b) => b.text).join("")).toBe(text);
      for (const block of blocks.slice(0, -1)) expect(block.text.endsWith("\n")).toBe(true);
      for (const block of blocks) {
        expect(block.lines).toBe(block.text.replace(/\n$/, "").split("\n").length);
      }
    }
  });
});

describe("blocksUpTo", () => {
  const blocks = ["aaaa", "bb", "cccc", "d"].map((text) => ({ text, lines: 1 }));
  it.each([
    [0, 1, 1],
    [0, 5, 2],
    [0, 6, 2],
    [0, 7, 3],
    [1, 100, 4],
    [4, 10, 4],
  ])("from block %i, %i characters end before block %i", (from, chars, end) => {
    expect(blocksUpTo(blocks, from, chars)).toBe(end);
  });
});
