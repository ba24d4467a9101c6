// The door that these tests give the page must answer as the window's bridge
// script does, or every other test here proves nothing about the window.
import { expect, test } from "vitest";

import { useBrowser } from "./support/harness.js";
import { pickFreePort } from "./support/page.js";
import { connectStation } from "./support/peers.js";

const open = useBrowser();

test("calls made before the socket opens are answered, each once, with ok or the error text", async () => {
  const { page, host } = await open({ goto: false });
  await page.goto(host.url, { waitUntil: "commit" });
  const port = await pickFreePort();
  const outcome = await page.evaluate(async (p) => {
    const settle = (promise) =>
      promise.then(
        (ok) => ({ ok }),
        (err) => ({ err }),
      );
    // Sent at once, before the bridge's socket can be open.
    const first = await Promise.all([
      settle(window.__native.invoke("app_version")),
      settle(window.__native.invoke("start_session", { id: "s-none" })),
      settle(window.__native.invoke("no_such_command", {})),
      settle(window.__native.invoke("get_actions", { version: "2.0.1" })),
    ]);
    const seen = [];
    const stop = window.__native.listen("session-updated", (payload) => seen.push(payload));
    const created = await window.__native.invoke("create_session", {
      mode: "csms",
      version: "1.6",
      cpId: "CP-DOOR",
      port: p,
      csmsUrl: "",
      authUser: "",
      authPass: "",
      fuelPatch: {},
    });
    await window.__native.invoke("start_session", { id: created.info.id });
    window.__seen = seen;
    window.__stop = stop;
    return { first, id: created.info.id };
  }, port);
  expect(outcome.first[0]).toEqual({ ok: "0.1.7" });
  expect(outcome.first[1]).toEqual({ err: "会话不存在" });
  expect(outcome.first[2]).toEqual({ err: "unknown command 'no_such_command'" });
  expect(Object.keys(outcome.first[3].ok)).toEqual(["cp", "csms"]);

  // Events reach listeners until they stop listening.
  const station = await connectStation(port, "CP-DOOR");
  await expect.poll(() => page.evaluate(() => window.__seen.length)).toBe(1);
  expect(await page.evaluate(() => window.__seen[0].info)).toMatchObject({
    id: outcome.id,
    connected: true,
  });
  await page.evaluate(() => window.__stop());
  await station.close();
  await page.waitForTimeout(300);
  expect(await page.evaluate(() => window.__seen.length)).toBe(1);

  // A host that is gone refuses calls instead of leaving them waiting.
  await host.stop();
  const late = await page.evaluate(() =>
    window.__native.invoke("app_version").then(
      () => "answered",
      (err) => typeof err,
    ),
  );
  expect(late).toBe("string");
});
