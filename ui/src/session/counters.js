// The panel's three counters, over the whole list rather than the shown lines.
// `from`: the records before it are left out.
export function countFrames(frames, from = 0) {
  let sent = 0;
  let received = 0;
  let errors = 0;
  for (let i = from; i < frames.length; i += 1) {
    const record = frames[i];
    if (record.dir === "out") sent += 1;
    else if (record.dir === "in") received += 1;
    if (record.frameType === 4) errors += 1;
  }
  return { sent, received, errors };
}

// The counters of each list given, carried on from the list before when the
// new one is that list and more. A session's log only grows until it is
// cleared, and seqs are never used twice, so a list that starts with the same
// record and holds the last one counted at the same place continues it: each
// new list costs only its new records.
export class FrameCounts {
  #sessionId = undefined;
  #length = 0;
  #first = undefined;
  #last = undefined;
  #counts = countFrames([]);

  of(frames, sessionId) {
    const n = this.#length;
    const continues =
      sessionId === this.#sessionId &&
      n > 0 &&
      frames.length >= n &&
      frames[0].seq === this.#first &&
      frames[n - 1].seq === this.#last;
    if (!continues) {
      this.#counts = countFrames(frames);
    } else if (frames.length > n) {
      const added = countFrames(frames, n);
      this.#counts = {
        sent: this.#counts.sent + added.sent,
        received: this.#counts.received + added.received,
        errors: this.#counts.errors + added.errors,
      };
    }
    this.#sessionId = sessionId;
    this.#length = frames.length;
    this.#first = frames[0]?.seq;
    this.#last = frames[frames.length - 1]?.seq;
    return this.#counts;
  }
}
