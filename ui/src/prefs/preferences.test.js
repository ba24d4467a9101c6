import { afterEach, describe, expect, it } from "vitest";

import { needsWizard, parsePreferences, PREFS_KEY, readStoredText, storePreferences } from "./preferences.js";

describe("parsePreferences", () => {
  it.each([
    ['{"mode":"csms","version":"1.6","lang":"en"}', { mode: "csms", version: "1.6", lang: "en" }],
    ['{"mode":"cp","version":"2.0.1","lang":"zh"}', { mode: "cp", version: "2.0.1", lang: "zh" }],
    // each member on its own
    ['{"mode":"CP","version":"2.1","lang":"en"}', { lang: "en" }],
    ['{"mode":"cp","lang":"fr","extra":1}', { mode: "cp" }],
    ['{"version":2.0}', {}],
    // unreadable records give nothing
    ["not json", {}],
    ["[]", {}],
    ["null", {}],
    ['"csms"', {}],
    ["42", {}],
    ["", {}],
    [null, {}],
  ])("%s", (text, expected) => {
    expect(parsePreferences(text)).toEqual(expected);
  });
});

describe("stored record", () => {
  afterEach(() => localStorage.clear());

  it("opens the wizard only when the key holds nothing or an empty text", () => {
    expect(needsWizard()).toBe(true);
    localStorage.setItem(PREFS_KEY, "");
    expect(needsWizard()).toBe(true);
    localStorage.setItem(PREFS_KEY, "not json");
    expect(needsWizard()).toBe(false);
  });

  it("is written whole, compact, members in order", () => {
    localStorage.setItem(PREFS_KEY, '{"old":true}');
    storePreferences({ lang: "zh", version: "2.0.1", mode: "cp" });
    expect(readStoredText()).toBe('{"mode":"cp","version":"2.0.1","lang":"zh"}');
  });
});
