// Which records the log shows, and the texts derived from each record.
//
// Every "frames-updated" delivers the whole log as new objects, but a record
// never changes once logged, so what is derived from it is made once per `seq`
// and reused by every later list, and only when first needed: a line's texts
// when it is first drawn, its search text when a search first looks at it.
import { formatTs, framePreview } from "./format.js";

export const FILTERS = ["all", "traffic", "errors", "sys"];

// A preview sits on one row and ends in an ellipsis at the row's end, so no
// more than its first few hundred characters are ever seen. The web engine
// measures every character of a text it lays out on one row, which for the
// preview of a frame of megabytes takes seconds, so the line is given only
// this many (far more than the widest window holds).
export const PREVIEW_CHARS = 1000;

// The text's first `n` UTF-16 units, not ending in half a surrogate pair.
export function headOf(text, n) {
  if (text.length <= n) return text;
  const last = text.charCodeAt(n - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? n - 1 : n);
}

export class DerivedTexts {
  #bySeq = new Map();

  #entry(seq) {
    let entry = this.#bySeq.get(seq);
    if (entry === undefined) {
      entry = { time: undefined, preview: undefined, search: undefined };
      this.#bySeq.set(seq, entry);
    }
    return entry;
  }

  // What the record's line shows: its time and its preview. The same object
  // for every copy of the record.
  line(record) {
    const entry = this.#entry(record.seq);
    if (entry.time === undefined) {
      entry.time = formatTs(record.ts);
      entry.preview = headOf(framePreview(record), PREVIEW_CHARS);
    }
    return entry;
  }

  // The lower-cased compact JSON of the whole record (keys as delivered, so
  // key names and punctuation match too).
  search(record) {
    const entry = this.#entry(record.seq);
    if (entry.search === undefined) entry.search = JSON.stringify(record).toLowerCase();
    return entry.search;
  }

  clear() {
    this.#bySeq.clear();
  }

  get size() {
    return this.#bySeq.size;
  }
}

function passesFilter(record, filter) {
  switch (filter) {
    case "traffic":
      return record.dir !== "sys";
    case "errors":
      return record.frameType === 4;
    case "sys":
      return record.dir === "sys";
    default:
      return true;
  }
}

export function shownLines(frames, filter, search, texts) {
  const needle = search === "" ? null : search.toLowerCase();
  if (filter === "all" && needle === null) return frames;
  return frames.filter(
    (record) => passesFilter(record, filter) && (needle === null || texts.search(record).includes(needle)),
  );
}

// The open lines that `lines` still shows: a line hidden by a filter, the
// search or a new list comes back closed. The same set when nothing went.
export function stillShown(open, lines) {
  if (open.size === 0) return open;
  const kept = new Set();
  for (const record of lines) {
    if (open.has(record.seq)) {
      kept.add(record.seq);
      if (kept.size === open.size) return open;
    }
  }
  return kept;
}

// Where the record `seq` is in `lines`; `hint` is where it was last time.
export function indexOfSeq(lines, seq, hint = -1) {
  if (lines[hint]?.seq === seq) return hint;
  return lines.findIndex((record) => record.seq === seq);
}
