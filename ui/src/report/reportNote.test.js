import { describe, expect, it } from "vitest";

import { splitAtNote, withNote } from "./reportNote.js";

// A report laid out as the native side writes one: two-space JSON, members
// sorted by name, characters outside ASCII as they are. Its records carry
// notes of their own, deeper down, and texts that look like the note member.
function report(note, frames = RECORDS) {
  return JSON.stringify(
    {
      frames,
      hint: "未观察到 CALLERROR",
      note,
      session: { cpId: "CP-1", mode: "csms", port: 8888, protocol: "1.6" },
      tool: "Brenwick Pylonne",
      version: "0.1.7",
    },
    null,
    2,
  );
}

const RECORDS = [
  { dir: "sys", note: "本地 CSMS 已监听 127.0.0.1:8888", seq: 1, ts: "2026-12-14T00:37:48.180Z" },
  {
    action: "DataTransfer",
    dir: "in",
    frameType: 2,
    id: "1",
    payload: { data: '\n  "note": "fake",\n', note: "x", vendorId: "v" },
    seq: 2,
    ts: "2026-12-14T00:37:48.181Z",
  },
];

const NOTES = [
  "",
  "plain",
  'quotes " and \\ backslashes \\"',
  "lines\nand\r\nreturns\tand tabs",
  "controls \u0000 \u0001 \u001f \b \f and DEL \u007f",
  "separators \u2028 \u2029, 中文, 😀",
  '\n  "note": "a member inside the note",\n',
  '"',
  "\\",
];

describe("withNote", () => {
  it.each(NOTES.map((note) => [note]))("puts %j where the native side would", (note) => {
    for (const built of ["", "the note it was built with", '"\\\n']) {
      expect(withNote(report(built), note)).toBe(report(note));
    }
  });

  it("finds the note of a report with no records", () => {
    expect(withNote(report("a", []), "b")).toBe(report("b", []));
  });

  it("leaves a text without a report's note member as it is", () => {
    const texts = ["", "{}", '{\n  "notes": "x"\n}', '{\n    "note": "deeper"\n}', '{\n  "note": 1\n}'];
    for (const text of texts) {
      expect(splitAtNote(text)).toBeNull();
      expect(withNote(text, "n")).toBe(text);
    }
  });

  it("splits at the line break before the note member", () => {
    const parts = splitAtNote(report("n"));
    expect(parts.head.endsWith('"hint": "未观察到 CALLERROR",\n')).toBe(true);
    expect(parts.tail.startsWith(',\n  "session": {')).toBe(true);
  });
});
