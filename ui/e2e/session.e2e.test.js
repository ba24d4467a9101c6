// The session panel against real sessions: a local CSMS that a real station
// joins and leaves, a charge point that connects to a strict CSMS, the create
// failures and the stop.
import { describe, expect, test } from "vitest";

import { afterTest, useBrowser } from "./support/harness.js";
import {
  TEXT,
  button,
  chooseMode,
  chooseVersion,
  counters,
  createCsmsSession,
  en,
  expectToast,
  regions,
  nativeCalls,
  pickFreePort,
  shownSessionId,
  PREFS,
  latestFrames,
} from "./support/page.js";
import { connectStation, startStrictCsms } from "./support/peers.js";

const open = useBrowser();

// Counters as the native log gives them: the page must count the same frames.
function expectedCounters(frames) {
  return [
    frames.filter((f) => f.dir === "out").length,
    frames.filter((f) => f.dir === "in").length,
    frames.filter((f) => f.frameType === 4).length,
  ];
}

async function pillState(page) {
  const pill = regions(page).pill;
  return {
    text: await pill.textContent(),
    cls: await pill.evaluate((el) =>
      ["connected", "connecting"].filter((c) => el.classList.contains(c)).join(" "),
    ),
    title: await pill.getAttribute("title"),
  };
}

describe("local CSMS session", () => {
  test("create and start: the pill, the connect box and the counters follow a real station", async () => {
    const { page, ipc } = await open({ prefs: PREFS });
    const p = regions(page);
    expect(await pillState(page)).toEqual({ text: "IDLE", cls: "", title: en.statusIdle });
    expect((await p.meta.textContent()).trim()).toBe("—");
    expect(await p.connectBox.count()).toBe(0);

    const port = await pickFreePort();
    await page.locator("#cp-id").fill("CP-PILL-1");
    await page.locator("#port").fill(String(port));
    await button(p.config, en.create).click();
    await expectToast(page, en.badge);
    await expect.poll(() => pillState(page)).toEqual({
      text: "LISTENING",
      cls: "connecting",
      title: en.statusListening,
    });
    const id = await shownSessionId(page);

    // The session is shown: stop instead of create, the address to connect to.
    expect(await button(p.config, en.create).count()).toBe(0);
    expect(await button(p.config, en.stop).count()).toBe(1);
    const address = `ws://127.0.0.1:${port}/CP-PILL-1`;
    expect(await p.connectBox.textContent()).toContain(address);
    expect(await p.connectBox.textContent()).toContain(
      "Set the charger's CSMS URL to ws://127.0.0.1:<port>/<cpId>",
    );
    const meta = await p.meta.textContent();
    expect(meta).toContain("OCPP 1.6J");
    expect(meta).toContain("CP-PILL-1");
    expect(meta).toContain(en.modeCsms);

    const station = await connectStation(port, "CP-PILL-1", {
      answer: (action) => (action === "TriggerMessage" ? { error: ["NotSupported", "no"] } : {}),
    });
    afterTest(() => station.close());
    await expect.poll(() => pillState(page)).toEqual({
      text: "ONLINE",
      cls: "connected",
      title: en.statusConnected,
    });
    expect(await p.connectBox.textContent()).not.toContain("Set the charger's CSMS URL");

    await station.call("BootNotification", { chargePointVendor: "V", chargePointModel: "M" });
    await station.call("Heartbeat", {});
    // An answer of the station that is a CALLERROR counts as an error.
    await ipc.invoke("send_csms_call", { id, key: "TriggerMessage" });
    await expect
      .poll(async () => (await counters(page)).join(","), { timeout: 10_000 })
      .toBe("3,3,1");
    expect(await counters(page)).toEqual(expectedCounters(latestFrames(ipc, id)));

    // The copy button puts the session's address on the clipboard.
    await button(p.connectBox, "Copy URL").click();
    await expectToast(page, en.copied);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(address);

    // The station leaves: back to listening, and the hint returns.
    await station.close();
    await expect.poll(() => pillState(page)).toEqual({
      text: "LISTENING",
      cls: "connecting",
      title: en.statusListening,
    });
    await expect
      .poll(() => p.connectBox.textContent())
      .toContain("Set the charger's CSMS URL to ws://127.0.0.1:<port>/<cpId>");

    // A second station of the same session brings the pill back.
    const again = await connectStation(port, "CP-PILL-1");
    afterTest(() => again.close());
    await expect.poll(async () => (await pillState(page)).text).toBe("ONLINE");
  });

  // Each frame the engine draws while the bench waits for a charger costs
  // CPU, so the dot changes only its shade, twice a beat, from a timer: a CSS
  // animation, even a stepped one, keeps the engine ticking every frame.
  // Online, nothing changes.
  test("the pill's dot pulses in two shades of its colour while listening and rests online", async () => {
    const { page } = await open({ prefs: PREFS });
    const { port, cpId } = await createCsmsSession(page, { cpId: "CP-PULSE-1" });
    const dot = () =>
      regions(page).pill.evaluate((el) => ({
        shade: getComputedStyle(el, "::before").backgroundColor,
        animations: document.getAnimations().map((a) => a.animationName ?? "script"),
      }));
    const first = await dot();
    expect(first.animations).toEqual([]);
    await expect.poll(async () => (await dot()).shade).not.toBe(first.shade);
    const second = await dot();
    await expect.poll(async () => (await dot()).shade).toBe(first.shade);
    // Full and a quarter of the pill's colour.
    const color = await regions(page).pill.evaluate((el) => getComputedStyle(el).color);
    expect([first.shade, second.shade]).toContain(color);
    expect(second.animations).toEqual([]);

    const station = await connectStation(port, cpId);
    afterTest(() => station.close());
    await expect.poll(async () => (await pillState(page)).text).toBe("ONLINE");
    const online = await dot();
    await page.waitForTimeout(700);
    expect(await dot()).toEqual(online);
    expect(online.animations).toEqual([]);
  });

  test("create sends the form as typed, whatever the mode, and the device numbers as read", async () => {
    const { page } = await open({ prefs: PREFS });
    const port = await pickFreePort();
    // An address typed in the other mode is still sent with mode csms.
    await chooseMode(page, "cp");
    await page.locator("#csms-url").fill(" ws://127.0.0.1:1/typed ");
    await page.locator(".pyl-collapse summary", { hasText: /Basic/ }).click();
    await page.locator("#auth-user").fill("user ");
    await page.locator("#auth-pass").fill(" pa ss");
    await chooseMode(page, "csms");
    await page.locator("#cp-id").fill(" CP-FORM-1");
    await page.locator("#port").fill(String(port));
    await page.locator(".pyl-collapse summary", { hasText: /Device/ }).click();
    await page.locator("#fuel-vendor").fill(" Acme ");
    await page.locator("#fuel-meterStart").fill(" -3 ");
    await page.locator("#fuel-energyWh").fill("2.5e1");
    await button(regions(page).config, en.create).click();
    await expect.poll(async () => (await pillState(page)).text).toBe("LISTENING");
    const [create] = await nativeCalls(page, "create_session");
    const args = JSON.parse(create.args);
    expect(args).toMatchObject({
      mode: "csms",
      version: "1.6",
      cpId: " CP-FORM-1",
      port,
      csmsUrl: " ws://127.0.0.1:1/typed ",
      authUser: "user ",
      authPass: " pa ss",
    });
    expect(Object.entries(args.fuelPatch)).toEqual([
      ["vendor", " Acme "],
      ["model", "Sim-AC-7kW"],
      ["serial", "SN-SIM-0001"],
      ["firmware", "1.0.0-sim"],
      ["idTag", "0E7F3A9B6C"],
      ["meterStart", -3],
      ["energyWh", 25],
    ]);
    const [start] = await nativeCalls(page, "start_session");
    expect(JSON.parse(start.args)).toEqual({ id: create.ok.info.id });
  });

  test.each([
    {
      name: "a charge point without a CSMS address",
      fill: async (page) => {
        await chooseMode(page, "cp");
        await page.locator("#csms-url").fill("");
      },
      args: { mode: "cp", csmsUrl: "", port: 8888 },
      text: "请填写 CSMS 地址（ws:// 或 wss://）",
    },
    {
      name: "a local port above 65535",
      fill: async (page) => {
        await page.locator("#port").fill("70000");
      },
      args: { mode: "csms", csmsUrl: "ws://127.0.0.1:9000/ocpp", port: 70000 },
    },
    {
      name: "a fractional local port",
      fill: async (page) => {
        await page.locator("#port").fill("80.5");
      },
      args: { mode: "csms", csmsUrl: "ws://127.0.0.1:9000/ocpp", port: 80.5 },
    },
  ])("create fails for $name: the command's own text is the notice", async (c) => {
    const { page, ipc } = await open({ prefs: PREFS });
    await c.fill(page);
    await button(regions(page).config, en.create).click();
    // The notice is the command's text unchanged: ask the command the same.
    const expected =
      c.text ??
      (await ipc
        .invoke("create_session", {
          version: "1.6",
          cpId: "CP-SIM-0001",
          authUser: "",
          authPass: "",
          fuelPatch: {},
          ...c.args,
        })
        .then(
          () => "accepted?!",
          (e) => e.message,
        ));
    expect(expected).not.toBe("accepted?!");
    await expectToast(page, expected);
    // Nothing else changed: no session, create is back.
    expect(await pillState(page)).toEqual({ text: "IDLE", cls: "", title: en.statusIdle });
    expect(await button(regions(page).config, en.create).isEnabled()).toBe(true);
    expect(await regions(page).connectBox.count()).toBe(0);
  });

  test("stop: the notice, the shown session stays, and the pill follows the event", async () => {
    const { page, ipc } = await open({ prefs: PREFS });
    const { port, id } = await createCsmsSession(page, { cpId: "CP-STOP-1" });
    const station = await connectStation(port, "CP-STOP-1");
    afterTest(() => station.close());
    await expect.poll(async () => (await pillState(page)).text).toBe("ONLINE");

    await button(regions(page).config, en.stop).click();
    await expectToast(page, en.statusIdle);
    // The station is let go; the session keeps listening and the page keeps it.
    await expect.poll(() => station.ws.readyState, { timeout: 10_000 }).toBe(3);
    await expect.poll(async () => (await pillState(page)).text).toBe("LISTENING");
    expect(await button(regions(page).config, en.stop).count()).toBe(1);
    expect(await button(regions(page).config, en.create).count()).toBe(0);
    expect(await regions(page).connectBox.textContent()).toContain(
      `ws://127.0.0.1:${port}/CP-STOP-1`,
    );
    const info = ipc.lastSession();
    expect(info).toMatchObject({ id, connected: false });
  });
});

describe("a session adopted from an event", () => {
  // The page shows its own session A; session B, made by another client of
  // the host, is adopted at its first "session-updated", when a station
  // connects to it. The list that the host sends right behind that event is
  // B's last one for as long as the station sends nothing, so the page shows
  // B's log only if it takes that list.
  test("shows the list that comes right behind the adopting event", async () => {
    const { page, ipc } = await open({ prefs: PREFS });
    const a = await createCsmsSession(page, { cpId: "CP-ADOPT-A" });
    const port = await pickFreePort();
    const { info } = await ipc.invoke("create_session", {
      mode: "csms",
      version: "1.6",
      cpId: "CP-ADOPT-B",
      port,
      csmsUrl: "",
      authUser: "",
      authPass: "",
      fuelPatch: {},
    });
    await ipc.invoke("start_session", { id: info.id });
    // B's first list (its listening note) comes while A is shown: not taken.
    await expect.poll(() => latestFrames(ipc, info.id).length).toBe(1);
    await page.waitForTimeout(200);
    expect(await regions(page).meta.textContent()).toContain("CP-ADOPT-A");
    expect(await regions(page).log.textContent()).not.toContain(`127.0.0.1:${port}`);

    const station = await connectStation(port, "CP-ADOPT-B");
    afterTest(() => station.close());
    await expect.poll(async () => (await pillState(page)).text).toBe("ONLINE");
    expect(await regions(page).meta.textContent()).toContain("CP-ADOPT-B");
    await expect.poll(() => latestFrames(ipc, info.id).length).toBe(2);
    const frames = latestFrames(ipc, info.id);
    await expect.poll(() => regions(page).count.textContent()).toBe(String(frames.length));
    expect(await regions(page).log.textContent()).toContain(`127.0.0.1:${port}`);
    expect(await regions(page).log.textContent()).not.toContain(`127.0.0.1:${a.port}`);

    // The station's traffic follows.
    await station.call("BootNotification", { chargePointVendor: "V", chargePointModel: "M" });
    await expect.poll(() => regions(page).log.textContent()).toContain("BootNotification");
  });
});

describe("charge-point session", () => {
  test.each(["1.6", "2.0.1"])(
    "%s: connects to a strict CSMS, shows ONLINE, and stops",
    async (version) => {
      const csms = await startStrictCsms({ protocol: version === "1.6" ? "ocpp1.6" : "ocpp2.0.1" });
      afterTest(() => csms.close());
      const { page, ipc } = await open({ prefs: { mode: "cp", version, lang: "zh" } });
      await page.locator("#cp-id").fill("CP-OUT-1");
      await page.locator("#csms-url").fill(csms.url("CP-OUT-1"));
      await button(regions(page).config, TEXT.zh.create).click();
      await expect.poll(() => pillState(page)).toEqual({
        text: "ONLINE",
        cls: "connected",
        title: TEXT.zh.statusConnected,
      });
      await expect.poll(() => csms.calls.map((c) => c.method)).toContain("BootNotification");
      expect(csms.calls[0].identity).toBe("CP-OUT-1");

      // The connect box shows the session's own port and identity, never a hint.
      const box = await regions(page).connectBox.textContent();
      expect(box).toContain("ws://127.0.0.1:8888/CP-OUT-1");
      expect(box).not.toContain("把真实桩的 CSMS 地址填为");
      expect(await regions(page).meta.textContent()).toContain(TEXT.zh.modeCp);
      expect(await regions(page).meta.textContent()).toContain(
        version === "1.6" ? "OCPP 1.6J" : "OCPP 2.0.1",
      );

      await button(regions(page).config, TEXT.zh.stop).click();
      await expectToast(page, TEXT.zh.statusIdle);
      await expect.poll(async () => (await pillState(page)).text).toBe("LISTENING");
      expect(ipc.lastSession().connected).toBe(false);
      expect(csms.violations).toEqual([]);
    },
  );

  test.each([
    { meterStart: " 12 ", energy: "1.5e3", start: 12, stop: 1512 },
    { meterStart: "", energy: "abc", start: 0, stop: 0 },
    { meterStart: "+7", energy: "0.25e2", start: 7, stop: 32 },
  ])(
    "device fields $meterStart / $energy reach the charger's calls as $start and $stop",
    async (c) => {
      const csms = await startStrictCsms({ protocol: "ocpp1.6" });
      afterTest(() => csms.close());
      const { page, ipc } = await open({ prefs: { mode: "cp", version: "1.6", lang: "en" } });
      await page.locator("#csms-url").fill(csms.url("CP-DEV-1"));
      await page.locator("#cp-id").fill("CP-DEV-1");
      await page.locator(".pyl-collapse summary", { hasText: /Device/ }).click();
      await page.locator("#fuel-vendor").fill("Acme");
      await page.locator("#fuel-meterStart").fill(c.meterStart);
      await page.locator("#fuel-energyWh").fill(c.energy);
      await button(regions(page).config, en.create).click();
      await expect.poll(async () => (await pillState(page)).text).toBe("ONLINE");
      const id = await shownSessionId(page);
      for (const key of ["BootNotification", "StartTransaction", "StopTransaction"]) {
        await ipc.invoke("send_cp_call", { id, key });
      }
      await expect.poll(() => csms.calls.length).toBe(4);
      // The charger's own BootNotification at connect names the default device.
      const [autoBoot, boot, start, stop] = csms.calls;
      expect(autoBoot.params.chargePointVendor).toBe("Brenwick");
      expect(boot.params.chargePointVendor).toBe("Acme");
      expect(start.params.meterStart).toBe(c.start);
      expect(stop.params.meterStop).toBe(c.stop);
      expect(csms.violations).toEqual([]);
    },
  );

  test("the version segment changes the session that is created", async () => {
    const csms = await startStrictCsms({ protocol: "ocpp2.0.1" });
    afterTest(() => csms.close());
    const { page, ipc } = await open({ prefs: { mode: "cp", version: "1.6", lang: "en" } });
    await chooseVersion(page, "2.0.1");
    await page.locator("#csms-url").fill(csms.url("CP-SIM-0001"));
    await button(regions(page).config, en.create).click();
    await expect.poll(async () => (await pillState(page)).text).toBe("ONLINE");
    expect(ipc.lastSession()).toMatchObject({ mode: "cp", version: "2.0.1" });
    await expect.poll(() => csms.calls.length).toBeGreaterThan(0);
    expect(csms.violations).toEqual([]);
  });
});
