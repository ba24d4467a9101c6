// The note of a built report, replaced on the page.
//
// The native side writes the report as two-space JSON with its members sorted
// by name, so the note is the one line that starts with exactly two spaces and
// `"note": ` (every deeper line starts with more, and no value holds a raw line
// break). Its value is a JSON string, escaped the way JSON.stringify escapes
// one: the same short escapes, other control characters as lower-case \u00xx,
// everything else as it is. So the text with another note is the text before
// that value, the new value, and the text after it, byte for byte what
// `build_report` gives with that note for the same log.

const MEMBER = '\n  "note": ';

// { head, tail }: the text up to and including the line break before the note
// member, and the text after the note's value; null when the text has no note
// member where the report keeps it.
export function splitAtNote(text) {
  const at = text.lastIndexOf(MEMBER);
  if (at === -1) return null;
  const valueStart = at + MEMBER.length;
  const lineEnd = text.indexOf("\n", valueStart);
  const line = text.slice(valueStart, lineEnd === -1 ? text.length : lineEnd);
  const valueEnd = line.lastIndexOf('"') + 1;
  if (line[0] !== '"' || valueEnd < 2) return null;
  return { head: text.slice(0, at + 1), tail: text.slice(valueStart + valueEnd) };
}

// The note's own line and what follows it, for the given note.
export function noteLine(parts, note) {
  return `${MEMBER.slice(1)}${JSON.stringify(note)}${parts.tail}`;
}

// The whole report with `note` in place of the note it was built with.
export function withNote(text, note) {
  const parts = splitAtNote(text);
  return parts === null ? text : parts.head + noteLine(parts, note);
}
