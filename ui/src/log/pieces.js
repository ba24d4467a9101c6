// How an open line's body is cut into pieces that the web engine lays out
// only while they are in view, so that a body of megabytes costs about what
// its visible part does.

// A few times the body's visible height.
export const PIECE_CHARS = 8 * 1024;

// A code unit that belongs to the character before it: the second half of a
// surrogate pair, a combining mark, a joiner or a variation selector. A
// piece never starts with one, as the engine shapes each piece on its own.
const joinsBefore = /[\udc00-\udfff\p{M}\u200c\u200d\ufe00-\ufe0f]/u;

// The end of the piece of about `size` UTF-16 units that starts at `from`:
// just after a line break in its last quarter if it has one, so that most
// pieces are whole lines.
export function pieceEnd(text, from, size) {
  let end = Math.min(text.length, from + Math.max(1, size));
  if (end === text.length) return end;
  // Looked for in the last quarter only: a search back from the end of a
  // line of megabytes would pass over all of it for every piece.
  const quarterFrom = Math.max(from, end - Math.floor(size / 4));
  const lineBreak = text.slice(quarterFrom, end).lastIndexOf("\n");
  if (lineBreak !== -1) return quarterFrom + lineBreak + 1;
  while (end < text.length && (joinsBefore.test(text[end]) || text.charCodeAt(end - 1) === 0x200d)) end += 1;
  return end;
}

export function piecesOf(text, size = PIECE_CHARS) {
  const pieces = [];
  for (let from = 0; from < text.length; ) {
    const end = pieceEnd(text, from, size);
    pieces.push(text.slice(from, end));
    from = end;
  }
  return pieces;
}

// How many rows a piece takes when `columns` characters fill a row: a guess
// for the height of a piece not yet laid out.
export function rowsOf(piece, columns) {
  const width = Math.max(1, columns);
  let rows = 0;
  let lineStart = 0;
  for (;;) {
    const lineBreak = piece.indexOf("\n", lineStart);
    const end = lineBreak === -1 ? piece.length : lineBreak;
    if (lineBreak === -1 && end === lineStart) break;
    rows += Math.max(1, Math.ceil((end - lineStart) / width));
    if (lineBreak === -1) break;
    lineStart = lineBreak + 1;
  }
  return rows;
}
