// The update check against a manifest routed by the test: every answer of the
// maker's service, and the yes/no question that a newer version asks.
import { describe, expect, test } from "vitest";

import { MAKER, useBrowser } from "./support/harness.js";
import { BESIDE_DIALOG, PREFS, TEXT, drag, en, expectToast, pointIn, regions } from "./support/page.js";

const open = useBrowser();
const MANIFEST = `${MAKER}/pylonne/version.json`;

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
  const pageDialog = regions(page).modal.filter({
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
    const { page, ipc, requests } = await openWithManifest(respond);
    await page.locator(".topbar").getByText(en.checkUpdate, { exact: true }).click();
    await expectToast(page, en.updateNone);
    expect(requests.map((r) => r.method())).toEqual(["GET"]);
    expect(await opened(ipc)).toEqual([]);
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

  test("a drag let go beside the question does not answer it; a click there says no", async () => {
    const { page, ipc } = await openWithManifest(json({ version: "0.2.0", url: `${MAKER}/dl` }));
    await page.locator(".topbar").getByText(en.checkUpdate, { exact: true }).click();
    const question = regions(page).modal;
    await question.waitFor();
    await drag(page, await pointIn(question.locator("h2")), BESIDE_DIALOG);
    await page.waitForTimeout(200);
    expect(await question.count()).toBe(1);
    await regions(page).mask.click({ position: BESIDE_DIALOG });
    await expect.poll(() => question.count()).toBe(0);
    await page.waitForTimeout(300);
    expect(await opened(ipc)).toEqual([]);
  });

  // Both requests are held until both have been made.
  test.each([
    {
      name: "two newer versions ask twice",
      bodies: [{ version: "0.2.0", url: `${MAKER}/dl/a` }, { version: "0.3.0", url: `${MAKER}/dl/b` }],
      questions: 2,
      notice: false,
    },
    {
      name: "an up-to-date answer and a newer version give a notice and a question",
      bodies: [{ version: "0.1.7" }, { version: "0.3.0", url: `${MAKER}/dl/b` }],
      questions: 1,
      notice: true,
    },
  ])("two checks in flight: $name", async ({ bodies, questions, notice }) => {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let made = 0;
    const { page, ipc, requests } = await openWithManifest(async (route) => {
      const body = bodies[made++];
      await held;
      return json(body)(route);
    });
    const check = page.locator(".topbar").getByText(en.checkUpdate, { exact: true });
    await check.click();
    await check.click();
    await expect.poll(() => requests.length).toBe(2);
    release();
    if (notice) await expectToast(page, en.updateNone);
    for (let i = 0; i < questions; i += 1) {
      expect(await answerQuestion(page, true)).toContain(en.updateFound);
    }
    const urls = bodies.filter((b) => b.url).map((b) => b.url);
    await expect.poll(async () => (await opened(ipc)).sort()).toEqual(urls);
    await page.waitForTimeout(300);
    expect(await regions(page).modal.count()).toBe(0);
  });

  test("no request reaches the maker's host unrouted", async () => {
    const { page, unrouted } = await open({ prefs: PREFS });
    await page.waitForTimeout(500);
    expect(unrouted).toEqual([]);
  });
});
