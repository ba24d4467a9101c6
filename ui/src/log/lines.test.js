import { describe, expect, it } from "vitest";

import { countFrames, FrameCounts } from "../session/counters.js";
import { DerivedTexts, headOf, indexOfSeq, PREVIEW_CHARS, shownLines, stillShown } from "./lines.js";

const frames = [
  { seq: 1, ts: "t", dir: "sys", note: "本地 CSMS 已监听：127.0.0.1:8888" },
  { seq: 2, ts: "t", dir: "in", frameType: 2, id: "a", action: "BootNotification", payload: { chargePointVendor: "ACME" } },
  { seq: 3, ts: "t", dir: "out", frameType: 3, id: "a", payload: { status: "Accepted" } },
  { seq: 5, ts: "t", dir: "out", frameType: 2, id: "b", action: "Reset", payload: { type: "Soft" } },
  { seq: 6, ts: "t", dir: "in", frameType: 4, id: "b", error: { code: "NotImplemented", description: "" } },
  { seq: 8, ts: "t", dir: "out", frameType: 4, id: "c", error: { code: "InternalError", description: "x" } },
];

const seqs = (list) => list.map((r) => r.seq);

describe("shownLines", () => {
  it.each([
    ["all", "", [1, 2, 3, 5, 6, 8]],
    ["traffic", "", [2, 3, 5, 6, 8]],
    ["errors", "", [6, 8]],
    ["sys", "", [1]],
    // every record has the key "seq"
    ["all", "seq", [1, 2, 3, 5, 6, 8]],
    // case is ignored
    ["all", "bootnotification", [2]],
    ["all", "BOOTNOTIFICATION", [2]],
    // key names and punctuation match too
    ["all", '"frametype":4', [6, 8]],
    ["all", "chargepointvendor", [2]],
    // non-ASCII as typed
    ["all", "已监听", [1]],
    // not trimmed
    ["all", " Soft", []],
    ["all", "Soft", [5]],
    // filter and search together
    ["errors", "notimplemented", [6]],
    ["sys", "accepted", []],
  ])("filter %s, search %j", (filter, search, expected) => {
    expect(seqs(shownLines(frames, filter, search, new DerivedTexts()))).toEqual(expected);
  });
});

describe("DerivedTexts", () => {
  it("makes a record's texts once, when first asked, and reuses them for a later copy of the same record", () => {
    const texts = new DerivedTexts();
    const first = texts.line(frames[1]);
    expect(first).toMatchObject({ time: "t", preview: '{"chargePointVendor":"ACME"}', search: undefined });
    const copy = JSON.parse(JSON.stringify(frames[1]));
    expect(texts.line(copy)).toBe(first);
    expect(texts.search(copy)).toBe(JSON.stringify(frames[1]).toLowerCase());
    expect(texts.line(copy).search).toBe(texts.search(frames[1]));
    texts.clear();
    expect(texts.size).toBe(0);
    expect(texts.line(copy)).not.toBe(first);
  });

  it("a search makes only search texts, and a line only its line's", () => {
    const texts = new DerivedTexts();
    shownLines(frames, "all", "x", texts);
    expect(texts.line(frames[2]).search).toBe(JSON.stringify(frames[2]).toLowerCase());
    const unsearched = new DerivedTexts();
    expect(shownLines(frames, "errors", "", unsearched).length).toBe(2);
    expect(unsearched.size).toBe(0);
  });

  it("gives a line only the head of a long preview, never half a character", () => {
    const texts = new DerivedTexts();
    const data = "😀".repeat(PREVIEW_CHARS);
    const big = { seq: 9, ts: "t", dir: "in", frameType: 2, action: "DataTransfer", payload: { data } };
    const preview = texts.line(big).preview;
    expect(JSON.stringify(big.payload).startsWith(preview)).toBe(true);
    expect(preview.length).toBeLessThanOrEqual(PREVIEW_CHARS);
    expect(preview.length).toBeGreaterThan(PREVIEW_CHARS - 2);
    expect(preview.isWellFormed()).toBe(true);
    // the search still sees the whole record
    expect(texts.search(big)).toContain(data.slice(-4));
  });
});

describe("headOf", () => {
  it.each([
    ["abc", 5, "abc"],
    ["abcdef", 3, "abc"],
    ["ab😀cd", 3, "ab"],
    ["ab😀cd", 4, "ab😀"],
    ["", 3, ""],
  ])("%j, %i", (text, n, head) => {
    expect(headOf(text, n)).toBe(head);
  });
});

describe("open lines", () => {
  const lines = frames.filter((r) => r.dir !== "sys");

  it.each([
    ["nothing open", [], lines, []],
    ["all still shown: the same set", [2, 6], lines, "same"],
    ["one hidden", [1, 2], lines, [2]],
    ["all hidden", [1], lines, []],
    ["an emptied list", [2, 3], [], []],
  ])("%s", (_name, open, shown, kept) => {
    const before = new Set(open);
    const after = stillShown(before, shown);
    if (kept === "same") expect(after).toBe(before);
    else expect([...after]).toEqual(kept);
  });

  it("finds a line by seq, trying the last place first", () => {
    expect(indexOfSeq(lines, 5, 2)).toBe(2);
    expect(indexOfSeq(lines, 5, 0)).toBe(2);
    expect(indexOfSeq(lines, 5)).toBe(2);
    expect(indexOfSeq(lines, 4, 2)).toBe(-1);
    expect(indexOfSeq([], 4, 0)).toBe(-1);
  });
});

describe("countFrames", () => {
  it.each([
    ["the whole list", frames, { sent: 3, received: 2, errors: 2 }],
    ["an empty list", [], { sent: 0, received: 0, errors: 0 }],
    ["only system records", [frames[0]], { sent: 0, received: 0, errors: 0 }],
  ])("%s", (_name, list, counts) => {
    expect(countFrames(list)).toEqual(counts);
  });
});

// Carried on from list to list, the counters are always those of the whole
// list given: as it grows, after a clear, for another session, and for a list
// that is not the one before and more.
describe("FrameCounts", () => {
  const record = (seq, dir, frameType) => ({ seq, dir, frameType });
  const log = [
    record(1, "sys"),
    record(2, "out", 2),
    record(3, "in", 3),
    record(4, "in", 4),
    record(5, "out", 2),
    record(6, "in", 4),
  ];
  const afterClear = [record(7, "out", 2), record(8, "in", 3)];
  it("matches counting the whole list", () => {
    const counter = new FrameCounts();
    const steps = [
      [log.slice(0, 1), "s-1"],
      [log.slice(0, 3), "s-1"],
      [log.slice(0, 3), "s-1"],
      [log.slice(0, 6), "s-1"],
      [[], "s-1"],
      [afterClear, "s-1"],
      [log.slice(0, 2), "s-2"],
      [[...log.slice(0, 2), ...afterClear], "s-2"],
      [log.slice(1, 4), "s-2"],
      [log, "s-2"],
    ];
    for (const [list, id] of steps) expect(counter.of(list, id)).toEqual(countFrames(list));
  });
});

