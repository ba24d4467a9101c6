// The page's language: what the browser's settings choose, and the toggle with
// what it stores.
import { describe, expect, test } from "vitest";

import { useBrowser } from "./support/harness.js";
import { button, chooseMode, htmlLang, pageLang, regions, stored, TEXT } from "./support/page.js";

const open = useBrowser();

describe("language", () => {
  test.each([
    { languages: ["zh-HK"], language: "zh-HK", lang: "zh" },
    { languages: ["zh-TW", "en"], language: "zh-TW", lang: "zh" },
    { languages: ["ZH"], language: "ZH", lang: "zh" },
    { languages: ["en-US", "zh-CN"], language: "en-US", lang: "en" },
    { languages: [], language: "fr", lang: "en" },
    { languages: [], language: "zh-CN", lang: "zh" },
    { languages: [""], language: "zh", lang: "zh" },
    { languages: null, language: null, lang: "en" },
  ])("the browser's $languages / $language starts the page in $lang", async (c) => {
    const { page } = await open({
      prefs: { mode: "csms", version: "1.6", lang: "xx" },
      languages: c.languages,
      language: c.language,
    });
    expect(await pageLang(page)).toBe(c.lang);
    expect(await htmlLang(page)).toBe(c.lang === "zh" ? "zh-CN" : "en");
  });

  test("the toggle switches the whole page, the lang attribute and the stored record", async () => {
    const { page } = await open({ locale: "zh-CN", prefs: null });
    const topbar = page.locator(".topbar-right");
    // The wizard first stores the record with the detected language.
    await button(regions(page).modal, TEXT.zh.wDone).click();
    expect(await stored(page)).toBe('{"mode":"csms","version":"1.6","lang":"zh"}');
    expect(await htmlLang(page)).toBe("zh-CN");

    await topbar.getByText("EN", { exact: true }).click();
    expect(await pageLang(page)).toBe("en");
    expect(await htmlLang(page)).toBe("en");
    expect(await stored(page)).toBe('{"mode":"csms","version":"1.6","lang":"en"}');
    expect(await topbar.getByText("中文", { exact: true }).count()).toBe(1);
    expect(await page.locator(".topbar").textContent()).toContain(TEXT.en.checkUpdate);

    // The form's later choices are stored only by the next switch.
    await chooseMode(page, "cp", "en");
    await page.locator(".pyl-card.config .pyl-seg button", { hasText: "OCPP 2.0.1" }).click();
    expect(await stored(page)).toBe('{"mode":"csms","version":"1.6","lang":"en"}');
    await topbar.getByText("中文", { exact: true }).click();
    expect(await pageLang(page)).toBe("zh");
    expect(await htmlLang(page)).toBe("zh-CN");
    expect(await stored(page)).toBe('{"mode":"cp","version":"2.0.1","lang":"zh"}');
    await topbar.getByText("EN", { exact: true }).click();
    expect(await stored(page)).toBe('{"mode":"cp","version":"2.0.1","lang":"en"}');
  });
});
