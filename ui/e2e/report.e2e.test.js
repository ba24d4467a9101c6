// The report dialog with its submission to the maker's service, routed by the
// test.
import { describe, expect, test } from "vitest";

import { MAKER, useBrowser } from "./support/harness.js";
import {
  BESIDE_DIALOG,
  PREFS,
  TEXT,
  button,
  chooseVersion,
  drag,
  en,
  expectToast,
  nativeCalls,
  pointIn,
  regions,
  sessionWithTraffic,
} from "./support/page.js";
import { SELF_CHECK_CALLS } from "./support/peers.js";

const open = useBrowser();
const LEADS = `${MAKER}/api/leads`;

const MEMBERS = [
  "source",
  "lang",
  "name",
  "company",
  "phone",
  "email",
  "message",
  "protocol",
  "tool_version",
  "failure_step",
];

describe("report", () => {
  async function reportPage(prefs = PREFS, cpId = "CP-REP-1") {
    const env = await open({ prefs });
    const session = await sessionWithTraffic(env.page, cpId);
    const posts = [];
    let respond = (route) => route.fulfill({ status: 204 });
    await env.page.route(LEADS, (route) => {
      posts.push(route.request());
      return respond(route);
    });
    return { ...env, ...session, posts, setResponse: (fn) => (respond = fn) };
  }

  test("build, preview and note: the dialog shows what build_report answers", async () => {
    const { page, id } = await reportPage();
    const p = regions(page);
    const report = button(p.work, en.report);
    await report.click();
    await expect.poll(() => p.modal.textContent()).toContain(en.reportTitle);
    const preview = p.modal.locator("details");
    expect(await preview.evaluate((el) => el.open)).toBe(false);
    await preview.locator("summary").click();
    const [built] = (await nativeCalls(page, "build_report")).filter((c) => c.ok !== undefined);
    expect(JSON.parse(built.args)).toEqual({ id, note: "" });
    expect(await preview.locator("pre").textContent()).toBe(built.ok);
    expect(JSON.parse(built.ok).session.cpId).toBe("CP-REP-1");

    // The note, e-mail and company stay for the page's life; the preview closes.
    await page.locator("#report-note").fill("密码 is hunter2");
    await page.locator("#report-email").fill("a@b.c");
    await page.locator("#report-company").fill("Acme");
    await button(p.modal, en.skip).click();
    await expect.poll(() => p.modal.count()).toBe(0);
    await report.click();
    await expect.poll(() => p.modal.count()).toBe(1);
    expect(await p.modal.locator("details").evaluate((el) => el.open)).toBe(false);
    expect(await page.locator("#report-note").inputValue()).toBe("密码 is hunter2");
    expect(await page.locator("#report-email").inputValue()).toBe("a@b.c");
    expect(await page.locator("#report-company").inputValue()).toBe("Acme");
    const rebuilt = (await nativeCalls(page, "build_report")).at(-1);
    expect(JSON.parse(rebuilt.args).note).toBe("密码 is hunter2");
    expect(JSON.parse(rebuilt.ok).note).toBe("密码 is hunter2");
    await p.modal.locator("details summary").click();
    expect(await p.modal.locator("pre").textContent()).toBe(rebuilt.ok);

    // A click on the backdrop closes; a click inside does not.
    await p.modal.locator("h2, h3, .sub").first().click();
    expect(await p.modal.count()).toBe(1);
    await p.mask.click({ position: { x: 5, y: 5 } });
    await expect.poll(() => p.modal.count()).toBe(0);
  });

  test("the note as it stands is in the preview and in what is sent", async () => {
    const { page, ipc, posts, id } = await reportPage();
    const p = regions(page);
    const note = page.locator("#report-note");
    await button(p.work, en.report).click();
    await p.modal.locator("details summary").click();
    // The report of the same log built with the note: what the preview shows.
    const showsNote = async (text) =>
      expect
        .poll(() => p.modal.locator("pre").textContent())
        .toBe(await ipc.invoke("build_report", { id, note: text }));
    await showsNote("");
    for (const text of ['say "hi" \\ back', "lines\n\ttabbed \u0001 中文 😀", ""]) {
      await note.fill(text);
      await showsNote(await note.inputValue());
    }

    await note.fill("typed after the report was built");
    await page.locator("#report-email").fill("me@example.test");
    await button(p.modal, en.submit).click();
    await expectToast(page, en.submitted);
    const sent = JSON.parse(posts[0].postData()).message;
    expect(sent).toBe(await ipc.invoke("build_report", { id, note: "typed after the report was built" }));
    expect(JSON.parse(sent).note).toBe("typed after the report was built");
  });

  test("a long report's preview holds the whole text, selected and copied as it is", async () => {
    const { page, ipc, station, id } = await reportPage();
    // Two thousand records more: a preview of many blocks, drawn over frames.
    const before = station.received.length;
    for (let i = 0; i < 1000; i += 1) station.sendText(JSON.stringify([2, `hb-${i}`, "Heartbeat", {}]));
    await expect.poll(() => station.received.length - before, { timeout: 30_000 }).toBe(1000);
    const p = regions(page);
    await button(p.work, en.report).click();
    await p.modal.locator("details summary").click();
    const pre = p.modal.locator("pre");
    await expect.poll(() => pre.getAttribute("aria-busy"), { timeout: 60_000 }).toBe("false");
    const built = await ipc.invoke("build_report", { id, note: "" });
    expect(JSON.parse(built).frames.length).toBeGreaterThan(2000);
    expect(await pre.evaluate((el) => el.textContent)).toBe(built);
    expect(await pre.locator(".report-block").count()).toBeGreaterThan(10);

    const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
    await pre.evaluate((el) => {
      getSelection().selectAllChildren(el);
      document.execCommand("copy");
    });
    expect(await clipboard()).toBe(built);
    // Select all and copy by keyboard: the dialog's texts around the report.
    await pre.click();
    await page.keyboard.press("ControlOrMeta+a");
    await page.keyboard.press("ControlOrMeta+c");
    expect(await clipboard()).toContain(built);
  }, 120_000);

  test("only a press and a release both on the backdrop close the dialog", async () => {
    const { page } = await reportPage();
    const p = regions(page);
    await button(p.work, en.report).click();
    await p.modal.locator("details summary").click();
    const pre = p.modal.locator("pre");

    // Text selected in the preview by a drag let go beside the dialog.
    await drag(page, await pointIn(pre), BESIDE_DIALOG);
    expect(await page.evaluate(() => String(getSelection()).length)).toBeGreaterThan(0);
    // Pressed beside the dialog and let go inside it.
    await drag(page, BESIDE_DIALOG, await pointIn(p.modal.locator("h2")));
    await page.waitForTimeout(200);
    expect(await p.modal.count()).toBe(1);

    await drag(page, BESIDE_DIALOG, { x: BESIDE_DIALOG.x + 3, y: BESIDE_DIALOG.y + 3 });
    await expect.poll(() => p.modal.count()).toBe(0);
  });

  test.each([
    { email: "", company: "x" },
    { email: "   ", company: "" },
  ])("the e-mail $email is refused before anything is sent", async ({ email, company }) => {
    const { page, posts } = await reportPage();
    await button(regions(page).work, en.report).click();
    await page.locator("#report-email").fill(email);
    await page.locator("#report-company").fill(company);
    await button(regions(page).modal, en.submit).click();
    await expectToast(page, en.emailRequired);
    await page.waitForTimeout(200);
    expect(posts).toEqual([]);
    expect(await button(regions(page).modal, en.submit).isEnabled()).toBe(true);
  });

  test.each([
    { name: "204", respond: (r) => r.fulfill({ status: 204 }), ok: true },
    { name: "200 with a body", respond: (r) => r.fulfill({ status: 200, body: "not read" }), ok: true },
    { name: "400", respond: (r) => r.fulfill({ status: 400, body: "{}" }), ok: false },
    { name: "500", respond: (r) => r.fulfill({ status: 500 }), ok: false },
    { name: "a refused connection", respond: (r) => r.abort("connectionrefused"), ok: false },
  ])("submit answered by $name", async ({ respond, ok }) => {
    const { page, posts, setResponse } = await reportPage();
    setResponse(respond);
    const p = regions(page);
    await button(p.work, en.report).click();
    await page.locator("#report-email").fill(" me@example.test ");
    await button(p.modal, en.submit).click();
    if (ok) {
      await expectToast(page, en.submitted);
      await expect.poll(() => p.modal.locator(".done").textContent()).toBe(en.submitted);
      expect(await page.locator("#report-email").count()).toBe(0);
    } else {
      await expectToast(page, en.sendFailed);
      expect(await p.modal.locator(".done").count()).toBe(0);
      // "error" behaves like "idle": the form is there to try again.
      await expect.poll(() => button(p.modal, en.submit).isEnabled()).toBe(true);
      // An e-mail input drops outer white space from its value by itself.
      expect(await page.locator("#report-email").inputValue()).toBe("me@example.test");
    }
    expect(posts).toHaveLength(1);
    expect(posts[0].method()).toBe("POST");
    expect(posts[0].headers()["content-type"]).toMatch(/^application\/json/);
  });

  test("the body, member by member: trimmed fields, the form's protocol and the first unseen step", async () => {
    const { page, ipc, posts, station, id } = await reportPage(
      { ...PREFS, lang: "zh" },
      "CP-REP-2",
    );
    // Two of the seven steps seen, the third not: that is the failure step.
    for (const [action, payload] of SELF_CHECK_CALLS["1.6"].slice(0, 2)) {
      await station.call(action, payload);
    }
    await button(regions(page).work, TEXT.zh.smoke).click();
    await expectToast(page, TEXT.zh.smokePartial, 15_000);
    // The form's version is what counts, not the session's.
    await chooseVersion(page, "2.0.1");

    await button(regions(page).work, "生成诊断报告").click();
    await page.locator("#report-email").fill("  me@example.test\t");
    await page.locator("#report-company").fill(" 博文 Co ");
    await button(regions(page).modal, "发给工程师看看").click();
    await expectToast(page, TEXT.zh.submitted);

    const message = (await nativeCalls(page, "build_report")).at(-1).ok;
    const body = posts[0].postData();
    expect(body).toBe(JSON.stringify(JSON.parse(body)));
    const sent = JSON.parse(body);
    expect(Object.keys(sent)).toEqual(MEMBERS);
    expect(sent).toEqual({
      source: "tool_diagnostic",
      lang: "zh-cn",
      name: "",
      company: "博文 Co",
      phone: "",
      email: "me@example.test",
      message,
      protocol: "2.0.1",
      tool_version: "0.1.7",
      failure_step: "StatusNotification",
    });
    expect(JSON.parse(message).session.protocol).toBe("1.6");
    expect((await ipc.invoke("self_check", { id })).slice(0, 3)).toEqual([
      { action: "BootNotification", seen: true },
      { action: "Heartbeat", seen: true },
      { action: "StatusNotification", seen: false },
    ]);
  });

  test("a submission in flight ends on the dialog open then, a newer report's", async () => {
    const { page, posts, setResponse } = await reportPage();
    let release;
    const held = new Promise((resolve) => (release = resolve));
    setResponse(async (route) => {
      await held;
      return route.fulfill({ status: 204 });
    });
    const p = regions(page);
    await button(p.work, en.report).click();
    await page.locator("#report-email").fill("me@example.test");
    await button(p.modal, en.submit).click();
    // While it is sending the button reads "…", so it is found by its place.
    const submit = p.modal.locator("button.pyl-btn.primary");
    await expect.poll(() => submit.textContent()).toBe("…");
    expect(await submit.isEnabled()).toBe(false);

    // Closed and built again while the request waits: a fresh, idle dialog.
    await p.mask.click({ position: { x: 5, y: 5 } });
    await expect.poll(() => p.modal.count()).toBe(0);
    await button(p.work, en.report).click();
    await expect.poll(() => button(p.modal, en.submit).isEnabled()).toBe(true);
    expect(await page.locator("#report-email").inputValue()).toBe("me@example.test");

    release();
    await expectToast(page, en.submitted);
    await expect.poll(() => p.modal.locator(".done").textContent()).toBe(en.submitted);
    expect(posts).toHaveLength(1);
  });

  test("before any smoke test the failure step is empty, in English", async () => {
    const { page, posts } = await reportPage();
    await button(regions(page).work, en.report).click();
    await page.locator("#report-email").fill("x");
    await button(regions(page).modal, en.submit).click();
    await expectToast(page, en.submitted);
    const sent = JSON.parse(posts[0].postData());
    expect(sent).toMatchObject({ lang: "en", protocol: "1.6", failure_step: "", email: "x" });
  });
});
