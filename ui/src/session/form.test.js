import { describe, expect, it } from "vitest";

import { connectAddress, createArgs, fuelPatch, INITIAL_DEVICE, INITIAL_FORM, readNumber, versionLabel } from "./form.js";
import { pillOf, sessionVersionLabel } from "./status.js";

describe("readNumber", () => {
  it.each([
    ["1250", 1250],
    ["", 0],
    ["   ", 0],
    [" 42 ", 42],
    ["\t7\n", 7],
    ["-5", -5],
    ["+5", 5],
    ["1.5", 1.5],
    [".5", 0.5],
    ["-0.25", -0.25],
    ["1e3", 1000],
    ["2.5E-2", 0.025],
    ["-1e2", -100],
    ["abc", 0],
    ["12abc", 0],
    ["1,000", 0],
    ["1e400", 0],
    ["Infinity", 0],
    ["NaN", 0],
  ])("%j reads as %d", (text, value) => {
    expect(readNumber(text)).toBe(value);
  });
});

describe("create arguments", () => {
  it("sends the seven device members in order, the two meter values as numbers", () => {
    const patch = fuelPatch({ ...INITIAL_DEVICE, meterStart: "", energyWh: "abc" });
    expect(Object.keys(patch)).toEqual(["vendor", "model", "serial", "firmware", "idTag", "meterStart", "energyWh"]);
    expect(patch).toEqual({
      vendor: "Brenwick",
      model: "Sim-AC-7kW",
      serial: "SN-SIM-0001",
      firmware: "1.0.0-sim",
      idTag: "0E7F3A9B6C",
      meterStart: 0,
      energyWh: 0,
    });
  });

  it("sends every field as typed whatever the mode", () => {
    const form = { ...INITIAL_FORM, mode: "csms", csmsUrl: "  wss://x/ocpp ", authUser: " u ", cpId: " CP 1 " };
    expect(createArgs(form, INITIAL_DEVICE)).toEqual({
      mode: "csms",
      version: "1.6",
      cpId: " CP 1 ",
      port: 8888,
      csmsUrl: "  wss://x/ocpp ",
      authUser: " u ",
      authPass: "",
      fuelPatch: fuelPatch(INITIAL_DEVICE),
    });
  });
});

describe("labels", () => {
  it.each([
    [null, "IDLE", "", "statusIdle"],
    [{ connected: false }, "LISTENING", "connecting", "statusListening"],
    [{ connected: true }, "ONLINE", "connected", "statusConnected"],
  ])("pill of %j", (session, text, className, tip) => {
    expect(pillOf(session)).toEqual({ text, className, tip });
  });

  it("names versions and the connect address", () => {
    expect([versionLabel("1.6"), versionLabel("2.0.1")]).toEqual(["OCPP 1.6J", "OCPP 2.0.1"]);
    expect(["1.6", "2.0.1", "2.1"].map(sessionVersionLabel)).toEqual(["OCPP 1.6J", "OCPP 2.0.1", "OCPP 1.6J"]);
    expect(connectAddress({ port: 9001, cpId: "CP-1" })).toBe("ws://127.0.0.1:9001/CP-1");
  });
});
