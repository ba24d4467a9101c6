// The layout's breakpoint, notices over dialogs, and the links to the maker's
// pages, also when the opener fails.
import { describe, expect, test } from "vitest";

import { MAKER, useBrowser } from "./support/harness.js";
import { PREFS, TEXT, button, createCsmsSession, en, expectToast, regions } from "./support/page.js";

const open = useBrowser();

const box = (locator) => locator.boundingBox();

describe("layout", () => {
  test.each([
    { width: 1000, columns: 1 },
    { width: 1001, columns: 2 },
    { width: 1280, columns: 2 },
    { width: 1920, columns: 2 },
  ])("a $width px window shows $columns column(s)", async ({ width, columns }) => {
    const { page } = await open({ prefs: PREFS, viewport: { width, height: 800 } });
    const left = await box(regions(page).config);
    const right = await box(regions(page).work);
    if (columns === 2) {
      expect(left.width).toBeCloseTo(366, 0);
      expect(right.x).toBeGreaterThanOrEqual(left.x + left.width);
      expect(Math.abs(right.y - left.y)).toBeLessThan(1);
      // Only the right card takes what the window gives beyond the left card.
      expect(right.x + right.width).toBeCloseTo(width - 20, 0);
    } else {
      expect(right.y).toBeGreaterThanOrEqual(left.y + left.height);
      expect(left.width).toBeCloseTo(right.width, 0);
    }
    // The window itself never scrolls.
    expect(
      await page.evaluate(() => document.scrollingElement.scrollHeight <= window.innerHeight),
    ).toBe(true);
  });

  // The report dialog with its preview open is taller than either window lets
  // it be; at 600 px the backdrop's padding leaves exactly 92 % of the width.
  test.each([
    { width: 960, height: 640, dialog: { width: 560, height: 563.2 } },
    { width: 600, height: 700, dialog: { width: 552, height: 616 } },
  ])(
    "a dialog in a $width x $height window is at most 92 percent of its width and 88 percent of its height",
    async ({ width, height, dialog }) => {
      const { page } = await open({ prefs: PREFS, viewport: { width, height } });
      await createCsmsSession(page);
      await button(regions(page).work, en.report).click();
      await regions(page).modal.locator("details summary").click();
      await regions(page).modal.locator("pre").waitFor();
      const drawn = await box(regions(page).modal);
      expect(drawn.width).toBeCloseTo(dialog.width, 0);
      expect(drawn.height).toBeCloseTo(dialog.height, 0);
      expect(drawn.y).toBeCloseTo((height - dialog.height) / 2, 0);
    },
  );

  test("a notice is drawn above an open dialog and its backdrop", async () => {
    const { page } = await open({ prefs: PREFS });
    await createCsmsSession(page);
    await button(regions(page).work, en.report).click();
    await regions(page).modal.waitFor();
    // The submit with no e-mail is refused by a notice while the dialog is open.
    await button(regions(page).modal, en.submit).click();
    await expectToast(page, en.emailRequired);
    const toast = await box(regions(page).toast);
    // The notice takes no input, so hit-testing passes through it; let it be hit
    // for this one look at what is painted on top.
    await regions(page).toast.evaluate((el) => {
      el.style.pointerEvents = "auto";
    });
    const topmost = await page.evaluate(
      ([x, y]) => !!document.elementFromPoint(x, y)?.closest(".toast"),
      [toast.x + toast.width / 2, toast.y + toast.height / 2],
    );
    expect(topmost).toBe(true);
    expect(await regions(page).modal.count()).toBe(1);
  });
});

describe("links", () => {
  test.each([
    { lang: "en", home: `${MAKER}/en/` },
    { lang: "zh", home: `${MAKER}/zh-cn/` },
  ])("the $lang page opens its home page from the brand, the site button and the footer", async ({ lang, home }) => {
    const { page, ipc } = await open({ prefs: { ...PREFS, lang } });
    await page.locator(".brand").click();
    await page.locator(".brand").focus();
    await page.keyboard.press("Enter");
    await page.keyboard.press("Space");
    await page.locator(".topbar-right .link-btn").first().click();
    await page.locator(".footer .footer-link").click();
    await expect.poll(() => ipc.invoke("shell:test_opened_urls")).toEqual(Array(5).fill(home));
  });

  test.each(["en", "zh"])(
    "a %s link whose opener fails: the URL on the clipboard and the fallback notice",
    async (lang) => {
      const { page, ipc } = await open({ prefs: { ...PREFS, lang } });
      await ipc.invoke("shell:test_fail_open_url", { fail: true });
      await page.evaluate(() => navigator.clipboard.writeText("before"));
      const home = `${MAKER}/${lang === "zh" ? "zh-cn" : "en"}/`;
      await page.locator(".footer .footer-link").click();
      await expectToast(page, `${TEXT[lang].siteFail} ${home}`);
      expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(home);
      expect(await ipc.invoke("shell:test_opened_urls")).toEqual([]);
    },
  );
});
