import { describe, expect, it } from "vitest";

import { actionText, directionMark, formatTs, frameBody, framePreview, typeLabel } from "./format.js";

describe("formatTs", () => {
  it.each([
    [undefined, ""],
    ["", ""],
    ["2026-12-13T08:09:10+00:00", "08:09:10"],
    ["2026-12-13T08:09:10.5+00:00", "08:09:10.5"],
    ["2026-12-13T08:09:10.123+00:00", "08:09:10.123"],
    ["2026-12-13T08:09:10.123456+00:00", "08:09:10.123"],
    ["2026-12-13T08:09:10.999999999+00:00", "08:09:10.999"],
    ["2026-12-13T08:09:10.123Z", "08:09:10.123"],
    ["2026-12-13T08:09:10-05:00", "08:09:10"],
    ["2026-12-13T08:09:10.123456789", "08:09:10.123"],
    ["08:09:10.123456Z", "08:09:10.123"],
    ["Z12:00Z", "12:00Z"],
    ["2026-12-13T", "2026-12-13T"],
    ["2026-12-13T+00:00", "2026-12-13T+00:00"],
  ])("%s shows %j", (ts, shown) => {
    expect(formatTs(ts)).toBe(shown);
  });
});

const call = { seq: 1, ts: "t", dir: "out", frameType: 2, id: "m1", action: "Heartbeat", payload: {} };
const result = { seq: 2, ts: "t", dir: "in", frameType: 3, id: "m1", payload: { currentTime: "x", n: [1, { b: 2, a: 1 }] } };
const callError = {
  seq: 3,
  ts: "t",
  dir: "in",
  frameType: 4,
  id: "m2",
  error: { code: "NotImplemented", description: "不支持" },
};
const note = { seq: 4, ts: "t", dir: "sys", note: "本地 CSMS 已监听" };
const bare = { seq: 5, ts: "t", dir: "in", frameType: 3, id: "m3" };
const textPayload = { seq: 6, ts: "t", dir: "out", frameType: 2, action: "X", payload: "plain" };

describe("framePreview and frameBody", () => {
  it.each([
    ["a call", call, "{}", "{}"],
    [
      "a result, keys as delivered",
      result,
      '{"currentTime":"x","n":[1,{"b":2,"a":1}]}',
      '{\n  "currentTime": "x",\n  "n": [\n    1,\n    {\n      "b": 2,\n      "a": 1\n    }\n  ]\n}',
    ],
    [
      "a call error shows the error, its body the id and the error",
      callError,
      '{"code":"NotImplemented","description":"不支持"}',
      '{\n  "id": "m2",\n  "error": {\n    "code": "NotImplemented",\n    "description": "不支持"\n  }\n}',
    ],
    ["a note", note, "本地 CSMS 已监听", "本地 CSMS 已监听"],
    ["a note-less system record", { seq: 7, ts: "t", dir: "sys" }, "", ""],
    ["no payload", bare, "", ""],
    ["a text payload", textPayload, "plain", '"plain"'],
  ])("%s", (_name, record, preview, body) => {
    if (preview !== undefined) expect(framePreview(record)).toBe(preview);
    if (body !== undefined) expect(frameBody(record)).toBe(body);
  });

  it("a call error without an id leaves it out of the body", () => {
    const { id, ...noId } = callError;
    expect(id).toBe("m2");
    expect(JSON.parse(frameBody(noId))).toEqual({ error: callError.error });
  });
});

describe("line labels", () => {
  it.each([
    [call, "↑", "Heartbeat", "CALL"],
    [result, "↓", "—", "RESULT"],
    [callError, "↓", "—", "ERROR"],
    [note, "•", "system", null],
    [{ seq: 9, dir: "other", frameType: 7 }, "•", "—", "ERROR"],
  ])("%j", (record, mark, action, type) => {
    expect(directionMark(record.dir)).toBe(mark);
    expect(actionText(record)).toBe(action);
    if (type) expect(typeLabel(record.frameType)).toBe(type);
  });
});
