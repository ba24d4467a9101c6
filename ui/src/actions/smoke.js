// The smoke test: a fixed run of core calls, each followed by a short pause,
// then the native self-check of what the peer has sent.

export const SMOKE_PAUSE_MS = 260;

export function smokeKeys(mode, version) {
  if (mode === "cp") {
    return ["BootNotification", "Heartbeat", "Authorize", version === "1.6" ? "StartTransaction" : "TransactionEvent:Started"];
  }
  return ["BootNotification", "Heartbeat", "StatusNotification"];
}

export function sendCommand(mode) {
  return mode === "cp" ? "send_cp_call" : "send_csms_call";
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The mode, version and session are the ones of the click: a run is not moved
// by later changes of the form. The first failing call rejects the whole run
// with its error, before the self-check.
export async function runSmoke({ invoke, sessionId, mode, version, pause = sleep }) {
  const command = sendCommand(mode);
  for (const key of smokeKeys(mode, version)) {
    await invoke(command, { id: sessionId, key });
    await pause(SMOKE_PAUSE_MS);
  }
  return invoke("self_check", { id: sessionId });
}

export function passed(results) {
  return results.length > 0 && results.every((item) => item.seen);
}
