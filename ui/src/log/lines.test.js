import { describe, expect, it } from "vitest";

import { countFrames } from "../session/counters.js";
import { blocksOf, DerivedTexts, sameRecords, shownLines } from "./lines.js";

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
  it("makes a record's texts once and reuses them for a later copy of the same record", () => {
    const texts = new DerivedTexts();
    const first = texts.of(frames[1]);
    const copy = JSON.parse(JSON.stringify(frames[1]));
    expect(texts.of(copy)).toBe(first);
    expect(first).toEqual({
      search: JSON.stringify(frames[1]).toLowerCase(),
      time: "t",
      preview: '{"chargePointVendor":"ACME"}',
    });
    texts.clear();
    expect(texts.size).toBe(0);
    expect(texts.of(copy)).not.toBe(first);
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

describe("blocksOf", () => {
  it("groups consecutive lines by seq range, whatever the filter leaves", () => {
    const lines = [1, 2, 63, 64, 65, 200, 1000].map((seq) => ({ seq }));
    expect(blocksOf(lines).map((b) => [b.key, b.records.map((r) => r.seq)])).toEqual([
      [0, [1, 2, 63]],
      [1, [64, 65]],
      [3, [200]],
      [15, [1000]],
    ]);
    // hiding a line leaves every other line in its block
    expect(blocksOf(lines.filter((r) => r.seq !== 2)).map((b) => b.key)).toEqual([0, 1, 3, 15]);
    expect(blocksOf([])).toEqual([]);
  });

  it("sameRecords compares by seq", () => {
    expect(sameRecords([{ seq: 1 }, { seq: 2 }], [{ seq: 1, x: 1 }, { seq: 2 }])).toBe(true);
    expect(sameRecords([{ seq: 1 }], [{ seq: 1 }, { seq: 2 }])).toBe(false);
    expect(sameRecords([{ seq: 1 }, { seq: 3 }], [{ seq: 1 }, { seq: 2 }])).toBe(false);
  });
});
