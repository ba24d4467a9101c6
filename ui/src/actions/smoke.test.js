import { describe, expect, it } from "vitest";

import { passed, runSmoke, smokeKeys } from "./smoke.js";

describe("smokeKeys", () => {
  it.each([
    ["cp", "1.6", ["BootNotification", "Heartbeat", "Authorize", "StartTransaction"]],
    ["cp", "2.0.1", ["BootNotification", "Heartbeat", "Authorize", "TransactionEvent:Started"]],
    ["csms", "1.6", ["BootNotification", "Heartbeat", "StatusNotification"]],
    ["csms", "2.0.1", ["BootNotification", "Heartbeat", "StatusNotification"]],
  ])("%s %s", (mode, version, keys) => {
    expect(smokeKeys(mode, version)).toEqual(keys);
  });
});

function recorder(failOn) {
  const log = [];
  const invoke = async (cmd, args) => {
    log.push(args.key ? `${cmd} ${args.id} ${args.key}` : `${cmd} ${args.id}`);
    if (failOn && args.key === failOn) throw "没有已连接的充电桩";
    return cmd === "self_check" ? [{ action: "BootNotification", seen: true }] : null;
  };
  const pause = async (ms) => log.push(`pause ${ms}`);
  return { log, invoke, pause };
}

describe("runSmoke", () => {
  it("awaits each call, pauses after every one, then asks for the self-check", async () => {
    const { log, invoke, pause } = recorder();
    const results = await runSmoke({ invoke, pause, sessionId: "s-7", mode: "cp", version: "2.0.1" });
    expect(results).toEqual([{ action: "BootNotification", seen: true }]);
    expect(log).toEqual([
      "send_cp_call s-7 BootNotification",
      "pause 260",
      "send_cp_call s-7 Heartbeat",
      "pause 260",
      "send_cp_call s-7 Authorize",
      "pause 260",
      "send_cp_call s-7 TransactionEvent:Started",
      "pause 260",
      "self_check s-7",
    ]);
  });

  it("stops at the first failing call with its error, without the self-check", async () => {
    const { log, invoke, pause } = recorder("Heartbeat");
    await expect(runSmoke({ invoke, pause, sessionId: "s-1", mode: "csms", version: "1.6" })).rejects.toBe(
      "没有已连接的充电桩",
    );
    expect(log).toEqual(["send_csms_call s-1 BootNotification", "pause 260", "send_csms_call s-1 Heartbeat"]);
  });
});

describe("passed", () => {
  it.each([
    [[], false],
    [[{ action: "A", seen: true }], true],
    [[{ action: "A", seen: true }, { action: "B", seen: false }], false],
  ])("%j", (results, verdict) => {
    expect(passed(results)).toBe(verdict);
  });
});
