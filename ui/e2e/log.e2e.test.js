// The frame log over a real local CSMS session: filters, search, open lines,
// auto-scroll, clear and the two empty states.
import { describe, expect, test } from "vitest";

import { afterTest, useBrowser } from "./support/harness.js";
import {
  TEXT,
  button,
  counters,
  createCsmsSession,
  en,
  expectLineCount,
  filterButton,
  lineCount,
  nativeCalls,
  regions,
  PREFS,
  latestFrames,
} from "./support/page.js";
import { connectStation, startStrictCsms } from "./support/peers.js";

const open = useBrowser();

// A session with every kind of record: sys notes, CALLs and CALLRESULTs both
// ways, and a CALLERROR from the station.
async function busySession(page, ipc, cpId = "CP-LOG-1") {
  const session = await createCsmsSession(page, { cpId });
  const station = await connectStation(session.port, cpId, {
    answer: (action) => (action === "Reset" ? { error: ["NotSupported", "无法重启"] } : {}),
  });
  afterTest(() => station.close());
  await station.call("BootNotification", { chargePointVendor: "V", chargePointModel: "M" });
  await station.call("Heartbeat", {});
  await ipc.invoke("send_csms_call", { id: session.id, key: "Reset" });
  await expect.poll(() => latestFrames(ipc, session.id).filter((f) => f.dir !== "sys").length).toBe(6);
  const frames = latestFrames(ipc, session.id);
  await expectLineCount(page, frames.length);
  return { ...session, station, frames };
}

// A line is open while its summary says so; its body exists only then.
const isOpen = (line) =>
  line.evaluate((el) => el.querySelector(":scope > .summary").getAttribute("aria-expanded") === "true");
const openLines = (p) =>
  p.lines.evaluateAll(
    (els) => els.filter((el) => el.querySelector(":scope > .summary").getAttribute("aria-expanded") === "true").length,
  );

// A session whose log holds more lines than its box shows, scrolled to its end.
async function logFullerThanItsBox(cpId) {
  const { page, ipc } = await open({ prefs: PREFS, viewport: { width: 1280, height: 700 } });
  const { station } = await busySession(page, ipc, cpId);
  const log = regions(page).log;
  for (let i = 0; i < 30; i += 1) await station.call("Heartbeat", {});
  const atEnd = () =>
    log.evaluate(
      (el) =>
        el.scrollHeight > el.clientHeight && el.scrollTop + el.clientHeight >= el.scrollHeight - 2,
    );
  await expect.poll(atEnd).toBe(true);
  return { page, station, log, atEnd };
}

describe("frame log", () => {
  test("filters show their records, each line's pieces, and the count chip", async () => {
    const { page, ipc } = await open({ prefs: PREFS });
    const { frames } = await busySession(page, ipc);
    const p = regions(page);
    const cases = [
      { filter: en.all, keep: () => true },
      { filter: en.traffic, keep: (f) => f.dir !== "sys" },
      { filter: en.errors, keep: (f) => f.frameType === 4 },
      { filter: en.sys, keep: (f) => f.dir === "sys" },
    ];
    for (const c of cases) {
      await filterButton(page, c.filter).click();
      const kept = frames.filter(c.keep);
      await expectLineCount(page, kept.length);
      expect(await p.count.textContent()).toBe(String(kept.length));
      expect(await page.locator(".pyl-logbar .pyl-filter.on").textContent()).toBe(c.filter);
      expect(await p.lines.locator(".act").allTextContents()).toEqual(
        kept.map((f) => f.action ?? (f.dir === "sys" ? "system" : "—")),
      );
      expect(await p.lines.locator(".dir").allTextContents()).toEqual(
        kept.map((f) => ({ in: "↓", out: "↑" })[f.dir] ?? "•"),
      );
    }

    // A system line: no type label, "system", its note as preview and body.
    await filterButton(page, en.sys).click();
    const sysLine = p.lines.first();
    const note = frames.find((f) => f.dir === "sys").note;
    expect(await sysLine.locator(".tname").count()).toBe(0);
    expect(await sysLine.locator(".prev").textContent()).toBe(note);
    await sysLine.locator(".summary").click();
    expect(await sysLine.locator(".body").textContent()).toBe(note);

    // The station's CALLERROR: marked, the compact error as preview, its id and
    // error as the body.
    await filterButton(page, en.errors).click();
    const errFrame = frames.find((f) => f.frameType === 4);
    const errLine = p.lines.first();
    expect(await errLine.evaluate((el) => el.classList.contains("err"))).toBe(true);
    expect(await errLine.locator(".tname").textContent()).toBe("ERROR");
    expect(await errLine.locator(".prev.badge-err").textContent()).toBe(
      JSON.stringify(errFrame.error),
    );
    await errLine.locator(".summary").click();
    expect(await errLine.locator(".body").textContent()).toBe(
      JSON.stringify({ id: errFrame.id, error: errFrame.error }, null, 2),
    );

    // A CALL: its type label, payload preview, and time of day to the millisecond.
    await filterButton(page, en.traffic).click();
    const boot = frames.find((f) => f.action === "BootNotification" && f.frameType === 2);
    const bootLine = p.lines.filter({ has: page.locator(".act", { hasText: /^BootNotification$/ }) }).first();
    expect(await bootLine.locator(".tname").textContent()).toBe("CALL");
    expect(await bootLine.locator(".prev").textContent()).toBe(JSON.stringify(boot.payload));
    expect(await bootLine.locator(".ts").textContent()).toMatch(/^\d\d:\d\d:\d\d(\.\d{1,3})?$/);
    expect(boot.ts).toContain((await bootLine.locator(".ts").textContent()).slice(0, 8));
    expect(await p.lines.locator(".tname").allTextContents()).toEqual(
      frames
        .filter((f) => f.dir !== "sys")
        .map((f) => ({ 2: "CALL", 3: "RESULT" })[f.frameType] ?? "ERROR"),
    );
  });

  test("a charge point's CALLERRORs of both directions are errors", async () => {
    const csms = await startStrictCsms({ protocol: "ocpp1.6", refuse: ["DataTransfer"] });
    afterTest(() => csms.close());
    const { page, ipc } = await open({ prefs: { ...PREFS, mode: "cp" } });
    await page.locator("#csms-url").fill(csms.url("CP-ERR-1"));
    await button(regions(page).config, en.create).click();
    await expect.poll(() => regions(page).pill.textContent()).toBe("ONLINE");
    const id = (await nativeCalls(page, "create_session")).at(-1).ok.info.id;
    await ipc.invoke("send_cp_call", { id, key: "DataTransfer" });
    // An action the simulated charger does not know comes back as NotImplemented.
    await expect.poll(() => csms.clients.length).toBe(1);
    await csms.clients[0].call("ClearChargingProfile", {}).catch(() => {});
    await filterButton(page, en.errors).click();
    await expectLineCount(page, 2);
    // The two answers cross on the wire, so their order is not fixed.
    const shown = await regions(page).lines.evaluateAll((els) =>
      els.map((el) => [el.querySelector(".dir").textContent, el.querySelector(".prev").textContent]),
    );
    expect(shown.sort()).toEqual([
      ["↑", expect.stringContaining("NotImplemented")],
      ["↓", expect.stringContaining("NotSupported")],
    ]);
    expect((await counters(page))[2]).toBe(2);
    expect(csms.violations).toEqual([]);
  });

  test("search: case, key names and Chinese notes, together with a filter", async () => {
    const { page, ipc } = await open({ prefs: PREFS });
    const { frames } = await busySession(page, ipc, "CP-SEARCH-1");
    const p = regions(page);
    const matching = (text) =>
      frames.filter((f) => JSON.stringify(f).toLowerCase().includes(text.toLowerCase()));
    const cases = [
      { text: "seq", filter: en.all, shown: frames },
      { text: "bootnotification", filter: en.all, shown: matching("bootnotification") },
      { text: "已连接", filter: en.all, shown: matching("已连接") },
      { text: "无法重启", filter: en.errors, shown: matching("无法重启") },
      { text: '"dir":"in"', filter: en.traffic, shown: matching('"dir":"in"') },
      { text: "Heartbeat", filter: en.sys, shown: [] },
    ];
    for (const c of cases) {
      await filterButton(page, c.filter).click();
      await p.search.fill(c.text);
      const want = c.shown.filter((f) =>
        c.filter === en.sys ? f.dir === "sys" : c.filter === en.errors ? f.frameType === 4 : c.filter === en.traffic ? f.dir !== "sys" : true,
      );
      await expectLineCount(page, want.length);
      expect(await p.count.textContent()).toBe(String(want.length));
      if (want.length === 0) expect(await p.empty.textContent()).toBe(en.emptyFrames);
    }
    expect(matching("bootnotification").length).toBeGreaterThan(0);
  });

  test("open lines stay open across replacements, hidden ones come back closed", async () => {
    const { page, ipc } = await open({ prefs: PREFS });
    const { station, frames } = await busySession(page, ipc, "CP-OPEN-1");
    const p = regions(page);
    // The local CSMS's answer to the BootNotification: the line after its CALL.
    const callAt = frames.findIndex((f) => f.action === "BootNotification" && f.frameType === 2);
    const result = frames[callAt + 1];
    expect(result).toMatchObject({ dir: "out", frameType: 3, id: frames[callAt].id });
    const bootResult = p.lines.nth(callAt + 1);
    await bootResult.locator(".summary").click();
    expect(await isOpen(bootResult)).toBe(true);
    expect(await bootResult.locator(".body").textContent()).toBe(
      JSON.stringify(result.payload, null, 2),
    );

    for (let i = 0; i < 3; i += 1) await station.call("Heartbeat", {});
    await expectLineCount(page, frames.length + 6);
    expect(await isOpen(bootResult)).toBe(true);
    const openCount = await openLines(p);
    expect(openCount).toBe(1);

    // Hidden by a filter and shown again: closed.
    await filterButton(page, en.sys).click();
    await filterButton(page, en.all).click();
    await expectLineCount(page, frames.length + 6);
    expect(await openLines(p)).toBe(0);

    // The keyboard opens and closes a line too.
    await bootResult.locator(".summary").press("Enter");
    expect(await isOpen(bootResult)).toBe(true);
    await bootResult.locator(".summary").press(" ");
    expect(await isOpen(bootResult)).toBe(false);
    expect(await bootResult.locator(".body").count()).toBe(0);
  });

  test("auto-scroll on every new list, not on filter or search", async () => {
    const { page, station, log, atEnd } = await logFullerThanItsBox("CP-SCROLL-1");

    await log.evaluate((el) => {
      el.scrollTop = 0;
    });
    await filterButton(page, en.traffic).click();
    await regions(page).search.fill("e");
    await page.waitForTimeout(200);
    expect(await log.evaluate((el) => el.scrollTop)).toBe(0);
    await station.call("Heartbeat", {});
    await expect.poll(() => log.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
  });

  test("from anywhere, each new line scrolls the log to its very end", async () => {
    const { page, station, log, atEnd } = await logFullerThanItsBox("CP-SCROLL-2");
    // A few in a row, so that lines landing in a group drawn before are among them.
    for (let i = 0; i < 4; i += 1) {
      await log.evaluate((el) => {
        el.scrollTop = 0;
      });
      const lines = await lineCount(page);
      await station.call("Heartbeat", {});
      await expectLineCount(page, lines + 2);
      await expect.poll(atEnd).toBe(true);
    }
  });

  test("clear empties the page's list only, and the next event brings all back", async () => {
    const { page, ipc } = await open({ prefs: PREFS });
    const { station, id } = await busySession(page, ipc, "CP-CLEAR-1");
    const p = regions(page);
    const clear = button(p.work, en.clear);
    const exportButton = button(p.work, en.export);
    expect(await exportButton.isEnabled()).toBe(true);
    await clear.click();
    await expectLineCount(page, 0);
    expect(await p.empty.textContent()).toBe(en.emptyFrames);
    expect(await p.count.textContent()).toBe("0");
    expect(await counters(page)).toEqual([0, 0, 0]);
    expect(await clear.isEnabled()).toBe(false);
    expect(await exportButton.isEnabled()).toBe(false);

    // The native log was not touched.
    await station.call("Heartbeat", {});
    await expect.poll(() => latestFrames(ipc, id).length).toBeGreaterThan(8);
    const all = latestFrames(ipc, id);
    await expectLineCount(page, all.length);
    expect(await clear.isEnabled()).toBe(true);
    expect(await exportButton.isEnabled()).toBe(true);
  });

  test("empty states: no session, then a session with nothing shown", async () => {
    const { page, ipc } = await open({ prefs: { ...PREFS, lang: "zh" } });
    const p = regions(page);
    expect(await p.empty.textContent()).toBe(TEXT.zh.noSession);
    expect(await p.count.textContent()).toBe("0");
    expect(await button(p.work, TEXT.zh.clear).isEnabled()).toBe(false);
    await filterButton(page, "错误").click();
    expect(await p.empty.textContent()).toBe(TEXT.zh.noSession);

    const { port } = await createCsmsSession(page, { cpId: "CP-EMPTY-1" });
    // At most a listening note so far, and the errors filter hides it.
    await expect.poll(() => p.empty.textContent()).toBe(TEXT.zh.emptyFrames);
    expect(await p.count.textContent()).toBe("0");
    await filterButton(page, "全部").click();
    // The session's next event brings its lines.
    const station = await connectStation(port, "CP-EMPTY-1");
    afterTest(() => station.close());
    await expect.poll(() => p.lines.count()).toBeGreaterThan(0);
    expect(await p.empty.count()).toBe(0);
  });
});

// The whole log as the native side holds it, asked the way the page could.
const nativeLog = (page, id) =>
  page.evaluate((sessionId) => window.__native.invoke("get_frames", { id: sessionId }), id);

// Whether the log is at its very end with the newest line wholly in view.
const newestLineInView = (page) =>
  page.evaluate(() => {
    const log = document.querySelector(".pyl-log");
    const newest = [...log.querySelectorAll(".pyl-line")].find(
      (el) => el.getAttribute("aria-posinset") === el.getAttribute("aria-setsize"),
    );
    if (!newest) return false;
    const box = log.getBoundingClientRect();
    const line = newest.getBoundingClientRect();
    return (
      line.top >= box.top &&
      line.bottom <= box.bottom + 1 &&
      log.scrollTop + log.clientHeight >= log.scrollHeight - 2
    );
  });

const scrollLogTo = (page, where) =>
  regions(page).log.evaluate((el, at) => {
    el.scrollTop = at === "top" ? 0 : at === "middle" ? el.scrollHeight / 2 : el.scrollHeight;
  }, where);

const drawnLine = (page, text) => regions(page).lines.filter({ hasText: text });

describe("a long log", () => {
  const FLOOD = 20_000;
  const MARK = "needle-in-the-log";

  // Over 40,000 records: a boot, a DataTransfer that only MARK finds, then
  // 20,000 Heartbeats sent back to back. Without the test's own client of the
  // host, which would keep every list.
  async function longLog(cpId) {
    const { page } = await open({ prefs: PREFS, ipc: false });
    const session = await createCsmsSession(page, { cpId });
    const station = await connectStation(session.port, cpId);
    afterTest(() => station.close());
    await station.call("BootNotification", { chargePointVendor: "V", chargePointModel: "M" });
    await station.call("DataTransfer", { data: MARK, vendorId: "peer" });
    await station.flood(FLOOD);
    const frames = await nativeLog(page, session.id);
    expect(frames.length).toBeGreaterThan(2 * FLOOD);
    await expectLineCount(page, frames.length, 60_000);
    return { page, station, frames, id: session.id };
  }

  test(
    "every new list ends at its newest line, only lines near view are drawn, and the count chip, the list's size, a filter and a far search agree",
    async () => {
      const { page, station, frames } = await longLog("CP-LONG-1");
      const p = regions(page);
      await expect.poll(() => newestLineInView(page)).toBe(true);
      expect(await p.count.textContent()).toBe(String(frames.length));
      expect(await p.lines.count()).toBeLessThan(100);
      expect(await page.locator(".pyl-log [role=list] > [role=listitem]").count()).toBe(await p.lines.count());

      // From the top, the middle and the end, each new list shows its newest line.
      let total = frames.length;
      for (const where of ["top", "middle", "end"]) {
        await scrollLogTo(page, where);
        await station.call("Heartbeat", {});
        total += 2;
        await expectLineCount(page, total);
        await expect.poll(() => newestLineInView(page)).toBe(true);
        expect(await p.count.textContent()).toBe(String(total));
      }

      // A filter: the count chip and the list's size follow it, and the list
      // does not move.
      const sys = frames.filter((f) => f.dir === "sys").length;
      await scrollLogTo(page, "middle");
      const middle = await p.log.evaluate((el) => el.scrollTop);
      await filterButton(page, en.traffic).click();
      await expectLineCount(page, total - sys);
      expect(await p.count.textContent()).toBe(String(total - sys));
      expect(await p.log.evaluate((el) => el.scrollTop)).toBe(middle);
      await filterButton(page, en.errors).click();
      await expectLineCount(page, 0);
      expect(await p.empty.textContent()).toBe(en.emptyFrames);
      await filterButton(page, en.all).click();
      await expectLineCount(page, total);

      // A search that matches one record near the top shows just that line, in view.
      await p.search.fill(MARK.toUpperCase());
      await expectLineCount(page, 1);
      expect(await p.count.textContent()).toBe("1");
      expect(await p.lines.count()).toBe(1);
      expect(await p.lines.locator(".act").textContent()).toBe("DataTransfer");
      expect(await p.lines.locator(".prev").textContent()).toBe(JSON.stringify({ data: MARK, vendorId: "peer" }));
      await expect.poll(() => p.lines.isVisible()).toBe(true);
      expect(await p.lines.getAttribute("aria-posinset")).toBe("1");
      await p.search.fill("");
      await expectLineCount(page, total);
    },
    180_000,
  );

  test(
    "a line opened far up stays open through new lists and a filter, and the keyboard opens one there",
    async () => {
      const { page, station, frames } = await longLog("CP-LONG-2");
      const p = regions(page);
      const call = frames.find((f) => f.action === "DataTransfer" && f.frameType === 2);
      await scrollLogTo(page, "top");
      const line = drawnLine(page, MARK);
      await line.locator(".summary").click();
      expect(await line.locator(".summary").getAttribute("aria-expanded")).toBe("true");
      expect(await line.locator(".body").textContent()).toBe(JSON.stringify(call.payload, null, 2));

      // New lists take the log to its end, where the line is not drawn once it
      // no longer has the focus.
      await line.locator(".summary").evaluate((el) => el.blur());
      for (let i = 0; i < 2; i += 1) await station.call("Heartbeat", {});
      await expectLineCount(page, frames.length + 4);
      await expect.poll(() => newestLineInView(page)).toBe(true);
      expect(await line.count()).toBe(0);
      // A filter that keeps it and back.
      await filterButton(page, en.traffic).click();
      await filterButton(page, en.all).click();
      await expectLineCount(page, frames.length + 4);

      await scrollLogTo(page, "top");
      await expect.poll(() => line.count()).toBe(1);
      expect(await line.locator(".summary").getAttribute("aria-expanded")).toBe("true");
      expect(await line.locator(".body").textContent()).toBe(JSON.stringify(call.payload, null, 2));
      expect(await page.locator(".pyl-log .body").count()).toBe(1);

      // The keyboard: the BootNotification's line, near the top too. A new list
      // scrolls the log away from it and the focus stays on it.
      const boot = drawnLine(page, "BootNotification").first();
      const summary = boot.locator(".summary");
      await summary.focus();
      await summary.press("Enter");
      expect(await summary.getAttribute("aria-expanded")).toBe("true");
      await station.call("Heartbeat", {});
      await expectLineCount(page, frames.length + 6);
      await expect.poll(() => newestLineInView(page)).toBe(true);
      expect(await summary.evaluate((el) => el === document.activeElement)).toBe(true);
      await page.keyboard.press(" ");
      expect(await summary.getAttribute("aria-expanded")).toBe("false");
      expect(await boot.locator(".body").count()).toBe(0);
      await page.keyboard.press("Enter");
      expect(await summary.getAttribute("aria-expanded")).toBe("true");
    },
    180_000,
  );
});

test("a line of megabytes opens at once, whole: scrolled to its end it shows its end, and selected and copied it is the whole body", async () => {
  const { page, ipc } = await open({ prefs: PREFS });
  const session = await createCsmsSession(page, { cpId: "CP-BIG-1" });
  const station = await connectStation(session.port, "CP-BIG-1");
  afterTest(() => station.close());
  // Letters and a few characters beyond the BMP, which no piece may split.
  const data = Array.from({ length: (2 * 1024 * 1024) / 16 }, (_, i) => `${i.toString(36).padStart(8, "x")}-😀-data`).join("");
  const payload = { data, vendorId: "peer" };
  await station.call("DataTransfer", payload);
  await expect.poll(() => latestFrames(ipc, session.id).some((f) => f.action === "DataTransfer")).toBe(true);
  const body = JSON.stringify(payload, null, 2);
  const p = regions(page);
  const line = drawnLine(page, "DataTransfer").filter({ has: page.locator(".tname", { hasText: "CALL" }) });
  // The preview shows what a row can: the start of the payload.
  const preview = await line.locator(".prev").textContent();
  expect(JSON.stringify(payload).startsWith(preview)).toBe(true);
  expect(preview.length).toBeGreaterThan(200);

  await line.locator(".summary").click();
  const shown = line.locator(".body");
  expect(await shown.textContent()).toBe(body);
  // At most 260 px high, scrolling; at its end, its end is in view.
  const box = await shown.evaluate((el) => ({ height: el.clientHeight, scrolls: el.scrollHeight > el.clientHeight }));
  expect(box.height).toBeLessThanOrEqual(260);
  expect(box.scrolls).toBe(true);
  const endInView = () =>
    shown.evaluate((el) => {
      el.scrollTop = el.scrollHeight;
      const range = document.createRange();
      range.setStart(el.lastChild.firstChild, el.lastChild.firstChild.length - 1);
      range.setEnd(el.lastChild.firstChild, el.lastChild.firstChild.length);
      const end = range.getBoundingClientRect();
      const view = el.getBoundingClientRect();
      return end.height > 0 && end.top >= view.top && end.bottom <= view.bottom;
    });
  await expect.poll(endInView).toBe(true);

  await page.evaluate(() => navigator.clipboard.writeText("nothing yet"));
  await shown.evaluate((el) => window.getSelection().selectAllChildren(el));
  await page.keyboard.press("Control+C");
  await expect
    .poll(() => page.evaluate(() => navigator.clipboard.readText().then((t) => t.length)), { timeout: 30_000 })
    .toBe(body.length);
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(body);
  expect(await p.lines.locator(".body").count()).toBe(1);
}, 120_000);
