// Which records the log shows, and the texts derived from each record.
//
// Every "frames-updated" delivers the whole log as new objects, but a record
// never changes once logged, so what is derived from it is made once per `seq`
// and reused by every later list.
import { formatTs, framePreview } from "./format.js";

export const FILTERS = ["all", "traffic", "errors", "sys"];

export class DerivedTexts {
  #bySeq = new Map();

  // The lower-cased compact JSON of the whole record (keys as delivered, so
  // key names and punctuation match too), its time and its preview.
  of(record) {
    let texts = this.#bySeq.get(record.seq);
    if (texts === undefined) {
      texts = {
        search: JSON.stringify(record).toLowerCase(),
        time: formatTs(record.ts),
        preview: framePreview(record),
      };
      this.#bySeq.set(record.seq, texts);
    }
    return texts;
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
    (record) => passesFilter(record, filter) && (needle === null || texts.of(record).search.includes(needle)),
  );
}

// Lines are drawn in blocks of consecutive `seq` values, and only a block as a
// whole is skipped off screen: a few hundred blocks are far cheaper for the
// engine to track than tens of thousands of lines. A record's block follows
// from its `seq` alone, so filtering never moves a line into another block
// (which would draw it anew and close it).
export const BLOCK_SEQS = 64;

export function blocksOf(lines) {
  const blocks = [];
  let current = null;
  for (const record of lines) {
    const key = Math.floor(record.seq / BLOCK_SEQS);
    if (current === null || current.key !== key) {
      current = { key, records: [] };
      blocks.push(current);
    }
    current.records.push(record);
  }
  return blocks;
}

export function sameRecords(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i].seq !== b[i].seq) return false;
  return true;
}
