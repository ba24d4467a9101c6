import { describe, expect, it } from "vitest";

import { dictionary } from "./dictionary.js";
import { detectLang, documentLang, otherLang } from "./lang.js";

describe("detectLang", () => {
  it.each([
    [{ languages: ["zh-HK"], language: "en-US" }, "zh"],
    [{ languages: ["zh-TW"] }, "zh"],
    [{ languages: ["zh-Hant-HK", "en"] }, "zh"],
    [{ languages: ["ZH"] }, "zh"],
    [{ languages: ["en-US", "zh-CN"], language: "zh-CN" }, "en"],
    [{ languages: [], language: "fr" }, "en"],
    [{ languages: [], language: "zh-CN" }, "zh"],
    [{ languages: [""], language: "zh" }, "zh"],
    [{ language: "zh-SG" }, "zh"],
    [{ languages: [], language: "" }, "en"],
    [{}, "en"],
    [undefined, "en"],
  ])("%j gives %s", (nav, lang) => {
    expect(detectLang(nav)).toBe(lang);
  });
});

describe("language helpers", () => {
  it("toggles and names the document language", () => {
    expect([otherLang("zh"), otherLang("en")]).toEqual(["en", "zh"]);
    expect([documentLang("zh"), documentLang("en")]).toEqual(["zh-CN", "en"]);
  });

  it("has both halves with the same keys in the same order and no empty text", () => {
    expect(Object.keys(dictionary.en)).toEqual(Object.keys(dictionary.zh));
    for (const half of [dictionary.zh, dictionary.en]) {
      for (const [key, text] of Object.entries(half)) expect(text, key).not.toBe("");
    }
  });
});
