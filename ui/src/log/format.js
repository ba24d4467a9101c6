// How one frame record reads in the log: its time, one-line preview and body.

// The time of day to the millisecond; further fraction digits are cut, not rounded.
export function formatTs(ts) {
  if (!ts) return "";
  let out;
  if (ts.includes("T")) {
    const rest = ts.slice(11);
    const zone = rest.search(/[Z+-]/);
    out = (zone === -1 ? rest : rest.slice(0, zone)).slice(0, 12);
  } else {
    out = ts.replace("Z", "").slice(0, 12);
  }
  return out === "" ? ts : out;
}

const isError = (record) => record.frameType === 4;

export function framePreview(record) {
  if (record.dir === "sys") return record.note ?? "";
  const value = isError(record) ? record.error : record.payload;
  if (value === undefined || value === null) return "";
  return typeof value === "string" ? value : JSON.stringify(value);
}

export function frameBody(record) {
  if (record.dir === "sys") return record.note ?? "";
  if (isError(record)) {
    const shown = {};
    if (record.id !== undefined) shown.id = record.id;
    if (record.error !== undefined) shown.error = record.error;
    return JSON.stringify(shown, null, 2);
  }
  return record.payload === undefined ? "" : JSON.stringify(record.payload, null, 2);
}

export function directionMark(dir) {
  if (dir === "in") return "↓";
  if (dir === "out") return "↑";
  return "•";
}

export function actionText(record) {
  if (record.action !== undefined && record.action !== null) return record.action;
  return record.dir === "sys" ? "system" : "—";
}

export function typeLabel(frameType) {
  if (frameType === 2) return "CALL";
  if (frameType === 3) return "RESULT";
  return "ERROR";
}
