// Manual actions and the smoke test against real peers: a station that joins
// the page's local CSMS, and a strict CSMS for the page's charge point.
import { describe, expect, test } from "vitest";

import { MAKER, afterTest, useBrowser } from "./support/harness.js";
import {
  TEXT,
  button,
  chooseMode,
  chooseVersion,
  createCsmsSession,
  en,
  expectToast,
  nativeCalls,
  regions,
  PREFS,
} from "./support/page.js";
import { SELF_CHECK_CALLS, connectStation, startStrictCsms } from "./support/peers.js";

const open = useBrowser();

async function station(port, cpId, options) {
  const s = await connectStation(port, cpId, options);
  afterTest(() => s.close());
  return s;
}

async function chips(page) {
  const c = regions(page).chips;
  return c.evaluateAll((els) =>
    els.map((el) => ({ label: el.textContent, title: el.getAttribute("title"), on: !el.disabled })),
  );
}

// The self-check list as shown: action, mark, the line under it, and whether it passed.
async function steps(page) {
  return regions(page).steps.evaluateAll((els) =>
    els.map((el) => ({ text: el.textContent, pass: el.classList.contains("pass") })),
  );
}

function expectSteps(shown, expected) {
  expect(shown.map((s) => s.pass)).toEqual(expected.map((e) => e.seen));
  shown.forEach((s, i) => {
    const e = expected[i];
    expect(s.text).toContain(e.action);
    expect(s.text).toContain(e.seen ? "✓" : "–");
    expect(s.text).toContain(e.seen ? en.observed : en.absent);
  });
}

describe("manual actions", () => {
  test("the list follows the form's mode and version, enabled only while connected", async () => {
    const { page, ipc } = await open({ prefs: PREFS });
    const catalogue = {
      "1.6": await ipc.invoke("get_actions", { version: "1.6" }),
      "2.0.1": await ipc.invoke("get_actions", { version: "2.0.1" }),
    };
    const listed = (version, mode) =>
      catalogue[version][mode].map((a) => ({ label: a.label, title: a.hint ?? null }));
    const labelsOf = (list) => list.map(({ label, title }) => ({ label, title }));

    await regions(page).manual.locator("summary").click();
    await expect.poll(async () => labelsOf(await chips(page))).toEqual(listed("1.6", "csms"));
    expect((await chips(page)).every((c) => !c.on)).toBe(true);

    // A change of mode switches lists at once; a change of version asks again.
    const asked = async () => (await nativeCalls(page, "get_actions")).map((c) => JSON.parse(c.args));
    const askedBefore = (await asked()).length;
    await chooseMode(page, "cp");
    expect(labelsOf(await chips(page))).toEqual(listed("1.6", "cp"));
    expect((await asked()).length).toBe(askedBefore);
    await chooseVersion(page, "2.0.1");
    await expect.poll(async () => (await asked()).at(-1)).toEqual({ version: "2.0.1" });
    await expect.poll(async () => labelsOf(await chips(page))).toEqual(listed("2.0.1", "cp"));
    // The three transaction events read alike and are told apart by tooltip.
    const tx = (await chips(page)).filter((c) => c.label === "TransactionEvent");
    expect(tx.map((c) => c.title)).toEqual([
      "TransactionEvent Started",
      "TransactionEvent Updated",
      "TransactionEvent Ended",
    ]);
    await chooseMode(page, "csms");
    expect(labelsOf(await chips(page))).toEqual(listed("2.0.1", "csms"));
    await chooseVersion(page, "1.6");
    await expect.poll(async () => labelsOf(await chips(page))).toEqual(listed("1.6", "csms"));

    // A session that listens: still disabled, while the smoke test may run.
    const { port, id } = await createCsmsSession(page, { cpId: "CP-MAN-1" });
    expect((await chips(page)).every((c) => !c.on)).toBe(true);
    expect(await button(regions(page).work, en.smoke).isEnabled()).toBe(true);

    const peer = await station(port, "CP-MAN-1");
    await expect.poll(async () => (await chips(page)).every((c) => c.on)).toBe(true);
    const first = catalogue["1.6"].csms[0];
    await regions(page).chips.first().click();
    await expect
      .poll(() => peer.received.filter((f) => f[0] === 2).map((f) => f[2]))
      .toEqual([first.action]);
    await expect
      .poll(() => regions(page).lines.filter({ has: page.locator(".dir.out") }).locator(".act").allTextContents())
      .toContain(first.action);
    const sent = await nativeCalls(page, "send_csms_call");
    expect(sent.map((c) => JSON.parse(c.args))).toEqual([{ id, key: first.key }]);

    // In charge-point form mode the same session is sent charge-point calls.
    await chooseMode(page, "cp");
    await regions(page).chips.first().click();
    await expect.poll(async () => (await nativeCalls(page, "send_cp_call")).length).toBe(1);
  });
});

describe("smoke test", () => {
  test("local CSMS 1.6: a station that sent all seven passes, and the demo invitation opens the demo", async () => {
    const { page, ipc } = await open({ prefs: PREFS });
    const { port, id } = await createCsmsSession(page, { cpId: "CP-SMOKE-1" });
    const peer = await station(port, "CP-SMOKE-1");
    for (const [action, payload] of SELF_CHECK_CALLS["1.6"]) await peer.call(action, payload);

    const smoke = button(regions(page).work, en.smoke);
    await regions(page).manual.locator("summary").click();
    await smoke.click();
    // Busy: the running pill, smoke and create disabled, manual actions usable.
    await expect.poll(() => regions(page).runningPill.textContent()).toBe("Running");
    expect(await smoke.isEnabled()).toBe(false);
    await regions(page).chips.filter({ hasText: /^ClearCache$/ }).click();
    // The run keeps the mode and version it started with.
    await chooseMode(page, "cp");
    await chooseVersion(page, "2.0.1");
    await expectToast(page, en.smokePassed, 15_000);
    await expect.poll(() => smoke.isEnabled()).toBe(true);
    expect(await regions(page).runningPill.count()).toBe(0);

    const expected = await ipc.invoke("self_check", { id });
    expect(expected.every((s) => s.seen)).toBe(true);
    expectSteps(await steps(page), expected);
    expect(await page.locator(".pyl-steps").textContent()).toContain("Charger self-check");
    // The list and the invitation took room above the log, which was read at
    // its end: it still shows its newest line.
    const log = regions(page).log;
    await expect
      .poll(() => log.evaluate((el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 2))
      .toBe(true);
    // The run's own three calls went to the station, in order, with the manual
    // one among them.
    const received = peer.received.filter((f) => f[0] === 2).map((f) => f[2]);
    expect(received.filter((a) => a !== "ClearCache")).toEqual([
      "BootNotification",
      "Heartbeat",
      "StatusNotification",
    ]);
    expect(received).toContain("ClearCache");
    const calls = (await nativeCalls(page)).filter((c) =>
      ["send_csms_call", "send_cp_call", "self_check"].includes(c.cmd),
    );
    expect(
      calls
        .map((c) => [c.cmd, JSON.parse(c.args)])
        .filter(([, args]) => args.key !== "ClearCache"),
    ).toEqual([
      ["send_csms_call", { id, key: "BootNotification" }],
      ["send_csms_call", { id, key: "Heartbeat" }],
      ["send_csms_call", { id, key: "StatusNotification" }],
      ["self_check", { id }],
    ]);

    await regions(page).demo.locator("button").click();
    await expect.poll(() => ipc.invoke("shell:test_opened_urls")).toEqual([`${MAKER}/en/demo/`]);
  });

  test("local CSMS 2.0.1: a partial run lists what was seen, in Chinese", async () => {
    const { page, ipc } = await open({ prefs: { mode: "csms", version: "2.0.1", lang: "zh" } });
    const { port, id } = await createCsmsSession(page, { cpId: "CP-SMOKE-2" });
    const peer = await station(port, "CP-SMOKE-2", { protocol: "ocpp2.0.1" });
    for (const [action, payload] of SELF_CHECK_CALLS["2.0.1"].slice(0, 2)) {
      await peer.call(action, payload);
    }
    await button(regions(page).work, TEXT.zh.smoke).click();
    await expectToast(page, TEXT.zh.smokePartial, 15_000);
    const expected = await ipc.invoke("self_check", { id });
    expect(expected.map((s) => s.seen)).toEqual([true, true, false, false, false, false]);
    const shown = await steps(page);
    expect(shown.map((s) => s.pass)).toEqual(expected.map((s) => s.seen));
    expect(shown[0].text).toContain("已观察到");
    expect(shown[2].text).toContain("未观察到");
    expect(await regions(page).demo.count()).toBe(0);
  });

  test.each([
    { version: "1.6", protocol: "ocpp1.6", last: "StartTransaction" },
    { version: "2.0.1", protocol: "ocpp2.0.1", last: "TransactionEvent" },
  ])(
    "charge point $version: the run's calls reach a strict CSMS, and the list is the self-check's",
    async ({ version, protocol, last }) => {
      const csms = await startStrictCsms({ protocol });
      afterTest(() => csms.close());
      const { page } = await open({ prefs: { mode: "cp", version, lang: "en" } });
      await page.locator("#csms-url").fill(csms.url("CP-SMOKE-3"));
      await button(regions(page).config, en.create).click();
      await expect.poll(() => regions(page).pill.textContent()).toBe("ONLINE");
      await button(regions(page).work, en.smoke).click();
      await expectToast(page, en.smokePartial, 15_000);
      expect(csms.calls.map((c) => c.method)).toEqual([
        "BootNotification",
        "BootNotification",
        "Heartbeat",
        "Authorize",
        last,
      ]);
      if (version === "2.0.1") expect(csms.calls.at(-1).params.eventType).toBe("Started");
      // This program counts a charger's call as seen once the CSMS has accepted
      // it, so only the run's own actions can be, depending on when the answers
      // land; the page shows the self-check as it comes.
      const [check] = await nativeCalls(page, "self_check");
      const sent = ["BootNotification", "Heartbeat", "Authorize", last];
      expect(check.ok.filter((s) => s.seen).every((s) => sent.includes(s.action))).toBe(true);
      expectSteps(await steps(page), check.ok);
      expect(await regions(page).steps.count()).toBe(version === "1.6" ? 7 : 6);
      expect(csms.violations).toEqual([]);
    },
  );

  test("a failing call ends the run: its text is the notice and the results stay", async () => {
    const { page } = await open({ prefs: PREFS });
    const { port, id } = await createCsmsSession(page, { cpId: "CP-SMOKE-4" });
    const peer = await station(port, "CP-SMOKE-4");
    for (const [action, payload] of SELF_CHECK_CALLS["1.6"]) await peer.call(action, payload);
    await button(regions(page).work, en.smoke).click();
    await expectToast(page, en.smokePassed, 15_000);
    const before = await steps(page);

    // No station now: the first call fails, nothing after it is sent.
    await peer.close();
    await expect.poll(() => regions(page).pill.textContent()).toBe("LISTENING");
    const callsBefore = (await nativeCalls(page)).length;
    await button(regions(page).work, en.smoke).click();
    await expectToast(page, "没有已连接的充电桩", 15_000);
    await expect.poll(() => button(regions(page).work, en.smoke).isEnabled()).toBe(true);
    const run = (await nativeCalls(page)).slice(callsBefore);
    expect(run.map((c) => [c.cmd, JSON.parse(c.args), c.err])).toEqual([
      ["send_csms_call", { id, key: "BootNotification" }, "没有已连接的充电桩"],
    ]);
    expect(await steps(page)).toEqual(before);
    // A failed run leaves the invitation of the earlier pass.
    expect(await regions(page).demo.count()).toBe(1);
  });

  test("without a session the smoke and manual buttons cannot be used", async () => {
    const { page } = await open({ prefs: PREFS });
    expect(await button(regions(page).work, en.smoke).isEnabled()).toBe(false);
    expect(await button(regions(page).work, en.report).isEnabled()).toBe(false);
    expect(await button(regions(page).work, en.export).isEnabled()).toBe(false);
  });
});
