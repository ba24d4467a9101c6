// The layout's breakpoint, notices over dialogs, the update check against a
// routed manifest, and links whose opener fails.
import { afterEach, describe, expect, test } from "vitest";

import { MAKER, useBrowser } from "./support/harness.js";
import { TEXT, button, createCsmsSession, en, expectToast, parts } from "./support/page.js";

const open = useBrowser();
const PREFS = { mode: "csms", version: "1.6", lang: "en" };
const MANIFEST = `${MAKER}/pylonne/version.json`;

const cleanups = [];
afterEach(async () => {
  for (const fn of cleanups.splice(0).reverse()) await fn();
});

const box = (locator) => locator.boundingBox();

describe("layout", () => {
  test.each([
    { width: 1000, columns: 1 },
    { width: 1001, columns: 2 },
    { width: 1280, columns: 2 },
    { width: 1920, columns: 2 },
  ])("a $width px window shows $columns column(s)", async ({ width, columns }) => {
    const { page } = await open({ prefs: PREFS, viewport: { width, height: 800 } });
    const left = await box(parts(page).config);
    const right = await box(parts(page).work);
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

  test("a notice is drawn above an open dialog and its backdrop", async () => {
    const { page } = await open({ prefs: PREFS });
    await createCsmsSession(page);
    await button(parts(page).work, en.report).click();
    await parts(page).modal.waitFor();
    // The submit with no e-mail is refused by a notice while the dialog is open.
    await button(parts(page).modal, en.submit).click();
    await expectToast(page, en.emailRequired);
    const toast = await box(parts(page).toast);
    // The notice takes no input, so hit-testing passes through it; let it be hit
    // for this one look at what is painted on top.
    await parts(page).toast.evaluate((el) => {
      el.style.pointerEvents = "auto";
    });
    const topmost = await page.evaluate(
      ([x, y]) => !!document.elementFromPoint(x, y)?.closest(".toast"),
      [toast.x + toast.width / 2, toast.y + toast.height / 2],
    );
    expect(topmost).toBe(true);
    expect(await parts(page).modal.count()).toBe(1);
  });
});

// The yes/no question is either the engine's confirm or a dialog of the page's
// own; both are answered here. Resolves with the question's text.
async function answerQuestion(page, yes) {
  const fromConfirm = new Promise((resolve) => {
    page.once("dialog", async (dialog) => {
      const text = dialog.message();
      if (yes) await dialog.accept();
      else await dialog.dismiss();
      resolve(text);
    });
  });
  const pageDialog = parts(page).modal.filter({
    hasText: new RegExp(`${TEXT.en.updateFound.replace(/[.?]/g, "\\$&")}|${TEXT.zh.updateFound}`),
  });
  const fromPage = pageDialog
    .waitFor({ timeout: 10_000 })
    .then(async () => {
      const text = await pageDialog.textContent();
      await pageDialog.locator(yes ? "button.primary" : "button:not(.primary)").first().click();
      return text;
    })
    // A confirm answered the question instead: this branch never settles.
    .catch(() => new Promise(() => {}));
  const none = new Promise((_, reject) =>
    setTimeout(() => reject(new Error("no yes/no question within 10 s")), 10_000),
  );
  return Promise.race([fromConfirm, fromPage, none]);
}

describe("update check", () => {
  async function openWithManifest(respond, lang = "en") {
    const env = await open({ prefs: { ...PREFS, lang }, onDialog: () => {} });
    const requests = [];
    await env.page.route(MANIFEST, (route) => {
      requests.push(route.request());
      return respond(route);
    });
    // The program's version has arrived, so the check compares with it.
    await expect.poll(() => env.page.locator(".footer .ver").textContent()).toBe("v0.1.7");
    return { ...env, requests };
  }
  const opened = (ipc) => ipc.invoke("shell:test_opened_urls");
  const json = (body) => (route) =>
    route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });

  test.each([
    { name: "the same version", respond: json({ version: "0.1.7", url: `${MAKER}/x` }) },
    { name: "no version", respond: json({ url: `${MAKER}/x` }) },
    { name: "an empty version", respond: json({ version: "" }) },
    { name: "a 404", respond: (r) => r.fulfill({ status: 404, body: "{\"version\":\"9\"}" }) },
    { name: "a body that is not JSON", respond: (r) => r.fulfill({ status: 200, body: "<html>" }) },
    { name: "a refused connection", respond: (r) => r.abort("connectionrefused") },
  ])("$name says the page is up to date", async ({ respond }) => {
    const { page, ipc, requests, problems } = await openWithManifest(respond);
    await page.locator(".topbar").getByText(en.checkUpdate, { exact: true }).click();
    await expectToast(page, en.updateNone);
    expect(requests.map((r) => r.method())).toEqual(["GET"]);
    expect(await opened(ipc)).toEqual([]);
    expect(problems).toEqual([]);
  });

  test.each([
    { name: "a newer version with its url, yes", body: { version: "0.2.0", url: `${MAKER}/dl/0.2.0` }, yes: true, url: `${MAKER}/dl/0.2.0` },
    { name: "a newer version without url, yes", body: { version: "0.2.0" }, yes: true, url: `${MAKER}/en/pylonne/` },
    { name: "an empty url, yes", body: { version: "0.2.0", url: "" }, yes: true, url: `${MAKER}/en/pylonne/` },
    { name: "a lower version, yes", body: { version: "0.0.9" }, yes: true, url: `${MAKER}/en/pylonne/` },
    { name: "a newer version, no", body: { version: "0.2.0", url: `${MAKER}/dl` }, yes: false, url: null },
  ])("$name", async ({ body, yes, url }) => {
    const { page, ipc } = await openWithManifest(json(body), "zh");
    const question = answerQuestion(page, yes);
    await page.locator(".topbar").getByText(TEXT.zh.checkUpdate, { exact: true }).click();
    expect(await question).toContain(TEXT.zh.updateFound);
    await expect.poll(() => opened(ipc)).toEqual(url ? [url] : []);
    if (!yes) {
      await page.waitForTimeout(300);
      expect(await opened(ipc)).toEqual([]);
    }
  });

  test("no request reaches the maker's host unrouted", async () => {
    const { page, unrouted } = await open({ prefs: PREFS });
    await page.waitForTimeout(500);
    expect(unrouted).toEqual([]);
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
