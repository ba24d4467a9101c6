import { describe, expect, it } from "vitest";

import { exportFileName, exportText, failureStep, submissionBody } from "./submission.js";

const base = {
  lang: "zh",
  company: "  Acme 充电  ",
  email: " ops@example.com\t",
  reportText: '{\n  "note": " 原样 "\n}',
  formVersion: "2.0.1",
  toolVersion: "0.1.7",
  results: [],
};

const seen = (action) => ({ action, seen: true });
const unseen = (action) => ({ action, seen: false });

describe("submissionBody", () => {
  it("writes every member in order, trims the contact fields and keeps the report as built", () => {
    const text = submissionBody(base);
    expect(text).toBe(
      '{"source":"tool_diagnostic","lang":"zh-cn","name":"","company":"Acme 充电","phone":"",' +
        '"email":"ops@example.com","message":"{\\n  \\"note\\": \\" 原样 \\"\\n}","protocol":"2.0.1",' +
        '"tool_version":"0.1.7","failure_step":""}',
    );
  });

  it.each([
    ["English page", { lang: "en" }, { lang: "en" }],
    ["no results", { results: [] }, { failure_step: "" }],
    ["all seen", { results: [seen("BootNotification"), seen("Heartbeat")] }, { failure_step: "" }],
    [
      "the third unseen",
      { results: [seen("BootNotification"), seen("Heartbeat"), unseen("StatusNotification"), unseen("Authorize")] },
      { failure_step: "StatusNotification" },
    ],
    ["spaces only", { company: "   ", email: " a " }, { company: "", email: "a" }],
    ["the version held by the page", { toolVersion: "0.1.0", formVersion: "1.6" }, { tool_version: "0.1.0", protocol: "1.6" }],
  ])("%s", (_name, change, expected) => {
    expect(JSON.parse(submissionBody({ ...base, ...change }))).toMatchObject(expected);
  });

  it("failureStep", () => {
    expect(failureStep([unseen("A"), unseen("B")])).toBe("A");
  });
});

describe("exportText", () => {
  it("is two-space JSON with keys as delivered, non-ASCII as it is, no final line break", () => {
    const frames = [
      { action: "DataTransfer", dir: "out", frameType: 2, id: "17", payload: { data: { nested: [1, { z: null, a: "é" }] }, empty: {}, list: [] }, seq: 4, ts: "2026-12-13T08:00:00+00:00" },
      { dir: "sys", note: "会话已停止", seq: 9, ts: "2026-12-13T08:00:01.5+00:00" },
      { dir: "in", error: { code: "NotImplemented", description: "" }, frameType: 4, id: "17", seq: 10, ts: "t" },
    ];
    const expected = `[
  {
    "action": "DataTransfer",
    "dir": "out",
    "frameType": 2,
    "id": "17",
    "payload": {
      "data": {
        "nested": [
          1,
          {
            "z": null,
            "a": "é"
          }
        ]
      },
      "empty": {},
      "list": []
    },
    "seq": 4,
    "ts": "2026-12-13T08:00:00+00:00"
  },
  {
    "dir": "sys",
    "note": "会话已停止",
    "seq": 9,
    "ts": "2026-12-13T08:00:01.5+00:00"
  },
  {
    "dir": "in",
    "error": {
      "code": "NotImplemented",
      "description": ""
    },
    "frameType": 4,
    "id": "17",
    "seq": 10,
    "ts": "t"
  }
]`;
    const text = exportText(frames);
    expect(text).toBe(expected);
    expect(new TextEncoder().encode(text)).toEqual(new TextEncoder().encode(expected));
    expect(exportText([])).toBe("[]");
  });

  it("names the file after the time in milliseconds", () => {
    expect(exportFileName(1765612800123)).toBe("ocpp-log-1765612800123.json");
  });
});
