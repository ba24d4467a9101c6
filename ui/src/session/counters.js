// The panel's three counters, over the whole list rather than the shown lines.
export function countFrames(frames) {
  let sent = 0;
  let received = 0;
  let errors = 0;
  for (const record of frames) {
    if (record.dir === "out") sent += 1;
    else if (record.dir === "in") received += 1;
    if (record.frameType === 4) errors += 1;
  }
  return { sent, received, errors };
}
