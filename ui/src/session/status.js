// The status pill and the session line at the top of the work card.

export function pillOf(session) {
  if (!session) return { text: "IDLE", className: "", tip: "statusIdle" };
  if (session.connected) return { text: "ONLINE", className: "connected", tip: "statusConnected" };
  return { text: "LISTENING", className: "connecting", tip: "statusListening" };
}

export function sessionVersionLabel(version) {
  return version === "2.0.1" ? "OCPP 2.0.1" : "OCPP 1.6J";
}
