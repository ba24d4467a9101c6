// The stored preferences record and the first-run dialog, in a real browser:
// what the page finds in local storage before its script runs, and what it
// writes back.
import { describe, expect, test } from "vitest";

import { useBrowser } from "./support/harness.js";
import { button, formState, htmlLang, pageLang, regions, stored, TEXT } from "./support/page.js";

const open = useBrowser();

describe("first-run dialog", () => {
  const wizard = (page) => regions(page).modal.filter({ has: page.locator(".wizard-opts") });

  test.each([
    {
      name: "done at once keeps csms and 1.6 and the detected English",
      locale: "en-US",
      pick: [],
      record: { mode: "csms", version: "1.6", lang: "en" },
    },
    {
      name: "the charge-point scenario and 2.0.1 reach the form",
      locale: "en-GB",
      pick: ["scenarioCp", "2.0.1"],
      record: { mode: "cp", version: "2.0.1", lang: "en" },
    },
    {
      name: "a Chinese browser gets the dialog in Chinese and stores zh",
      locale: "zh-CN",
      pick: ["scenarioCp", "scenarioCsms", "2.0.1", "1.6"],
      record: { mode: "csms", version: "1.6", lang: "zh" },
    },
  ])("$name", async ({ locale, pick, record }) => {
    const { page } = await open({ locale, prefs: null });
    const t = TEXT[record.lang];
    const dialog = wizard(page);
    await expect.poll(() => dialog.count()).toBe(1);
    await expect.poll(() => dialog.textContent()).toContain(t.wizardTitle);
    expect(await dialog.locator(".wizard-opts button.on").allTextContents()).toEqual([
      t.wScenarioCsms,
    ]);
    expect(await dialog.locator(".pyl-seg button.on").allTextContents()).toEqual(["OCPP 1.6J"]);

    // The backdrop is no way out.
    await regions(page).mask.click({ position: { x: 5, y: 5 } });
    expect(await dialog.count()).toBe(1);

    for (const choice of pick) {
      if (choice === "scenarioCp") await dialog.getByText(t.wScenarioCp, { exact: true }).click();
      else if (choice === "scenarioCsms")
        await dialog.getByText(t.wScenarioCsms, { exact: true }).click();
      else
        await dialog
          .locator(".pyl-seg button", { hasText: choice === "1.6" ? "OCPP 1.6J" : "OCPP 2.0.1" })
          .click();
    }
    await button(dialog, t.wDone).click();

    await expect.poll(() => dialog.count()).toBe(0);
    expect(await stored(page)).toBe(JSON.stringify(record));
    expect(await formState(page)).toEqual({ mode: record.mode, version: record.version });

    // The next start finds the record: no dialog, same form.
    await page.reload();
    await page.locator(".app").waitFor();
    expect(await formState(page)).toEqual({ mode: record.mode, version: record.version });
    expect(await dialog.count()).toBe(0);
  });

  test("a stored empty text opens the dialog again", async () => {
    const { page } = await open({ prefs: "" });
    await expect.poll(() => wizard(page).count()).toBe(1);
  });
});

describe("stored preferences", () => {
  test.each([
    {
      name: "a whole record wins over the browser's language",
      locale: "en-US",
      prefs: '{"mode":"cp","version":"2.0.1","lang":"zh"}',
      expected: { lang: "zh", mode: "cp", version: "2.0.1" },
    },
    {
      name: "English is kept at every start whatever the browser says",
      locale: "zh-CN",
      prefs: '{"mode":"csms","version":"1.6","lang":"en"}',
      expected: { lang: "en", mode: "csms", version: "1.6" },
    },
    {
      name: "each member counts on its own",
      locale: "en-US",
      prefs: '{"mode":"CP","version":"2.1","lang":"zh","extra":1}',
      expected: { lang: "zh", mode: "csms", version: "1.6" },
    },
    ...["not json", "[1,2]", '"cp"', "null", "42", "{"].map((text) => ({
      name: `the unreadable record ${text} is ignored without a dialog`,
      locale: "en-US",
      prefs: text,
      expected: { lang: "en", mode: "csms", version: "1.6" },
    })),
  ])("$name", async ({ locale, prefs, expected }) => {
    const { page } = await open({ locale, prefs });
    await expect.poll(() => formState(page)).toEqual({
      mode: expected.mode,
      version: expected.version,
    });
    expect(await pageLang(page)).toBe(expected.lang);
    expect(await htmlLang(page)).toBe(expected.lang === "zh" ? "zh-CN" : "en");
    expect(await regions(page).modal.count()).toBe(0);
    // Reading never writes.
    expect(await stored(page)).toBe(prefs);
  });
});
