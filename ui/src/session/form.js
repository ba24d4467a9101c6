// The session form's values and what the create button sends from them.

export const INITIAL_FORM = {
  mode: "csms",
  version: "1.6",
  cpId: "CP-SIM-0001",
  port: 8888,
  csmsUrl: "ws://127.0.0.1:9000/ocpp",
  authUser: "",
  authPass: "",
};

// The device inputs, in the order of the form and of `fuelPatch`; each edits
// the record member of the same key, under the label `label`.
export const DEVICE_FIELDS = [
  { key: "vendor", label: "vendor" },
  { key: "model", label: "model" },
  { key: "serial", label: "serial" },
  { key: "firmware", label: "firmware" },
  { key: "idTag", label: "idTag" },
  { key: "meterStart", label: "meterStart" },
  { key: "energyWh", label: "energy" },
];

export const INITIAL_DEVICE = {
  vendor: "Brenwick",
  model: "Sim-AC-7kW",
  serial: "SN-SIM-0001",
  firmware: "1.0.0-sim",
  idTag: "0E7F3A9B6C",
  meterStart: "0",
  energyWh: "1250",
};

export const VERSIONS = ["1.6", "2.0.1"];

// "OCPP 1.6J", "OCPP 2.0.1".
export function versionLabel(version) {
  return `OCPP ${version}${version === "1.6" ? "J" : ""}`;
}

// A device text as a number: white space around it is ignored, a sign, a
// fraction and an exponent are read, and anything that is not a finite number
// (empty text included) is 0.
export function readNumber(text) {
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

export function fuelPatch(device) {
  return {
    vendor: device.vendor,
    model: device.model,
    serial: device.serial,
    firmware: device.firmware,
    idTag: device.idTag,
    meterStart: readNumber(device.meterStart),
    energyWh: readNumber(device.energyWh),
  };
}

// Every field goes out as typed, whatever the mode: a field hidden in one
// mode keeps its value and is still sent.
export function createArgs(form, device) {
  return {
    mode: form.mode,
    version: form.version,
    cpId: form.cpId,
    port: form.port,
    csmsUrl: form.csmsUrl,
    authUser: form.authUser,
    authPass: form.authPass,
    fuelPatch: fuelPatch(device),
  };
}

// Where a station connects; always the session's own values, never the form's.
export function connectAddress(session) {
  return `ws://127.0.0.1:${session.port}/${session.cpId}`;
}
