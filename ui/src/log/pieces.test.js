import { describe, expect, it } from "vitest";

import { PIECE_CHARS, pieceEnd, piecesOf, rowsOf } from "./pieces.js";

describe("piecesOf", () => {
  it.each([
    ["plain text", "abcdefghij", 4, ["abcd", "efgh", "ij"]],
    ["after a line break near the end", "abcdef\ngh", 8, ["abcdef\n", "gh"]],
    ["not after one far back", "a\nbcdefghijk", 8, ["a\nbcdefg", "hijk"]],
    ["a surrogate pair stays whole", "ab😀cd", 3, ["ab😀", "cd"]],
    ["a combining mark stays with its letter", "abe\u0301cd", 3, ["abe\u0301", "cd"]],
    ["a joined emoji stays whole", "a👩\u200d💻b", 3, ["a👩\u200d💻", "b"]],
    ["a variation selector stays", "ab\u2764\ufe0fc", 3, ["ab\u2764\ufe0f", "c"]],
    ["shorter than a piece", "abc", 10, ["abc"]],
    ["nothing", "", 10, []],
  ])("%s", (_name, text, size, pieces) => {
    expect(piecesOf(text, size)).toEqual(pieces);
  });

  it("cuts a body of megabytes into pieces that join to it", () => {
    const text = JSON.stringify({ data: "é😀\u0301x".repeat(300_000), list: [1, 2, 3] }, null, 2);
    const pieces = piecesOf(text);
    expect(pieces.join("")).toBe(text);
    expect(pieces.every((p) => p.isWellFormed())).toBe(true);
    expect(Math.max(...pieces.map((p) => p.length))).toBeLessThan(PIECE_CHARS + 4);
    expect(pieceEnd(text, 0, PIECE_CHARS)).toBe(pieces[0].length);
  });
});

describe("rowsOf", () => {
  it.each([
    ["one short line", "abc", 10, 1],
    ["a line break at the end adds no row", "abc\n", 10, 1],
    ["an empty line takes a row", "a\n\nb", 10, 3],
    ["a long line wraps", "x".repeat(25), 10, 3],
    ["lines of either kind", `${"x".repeat(20)}\nab\n${"y".repeat(11)}`, 10, 5],
    ["nothing", "", 10, 0],
  ])("%s", (_name, piece, columns, rows) => {
    expect(rowsOf(piece, columns)).toBe(rows);
  });
});
