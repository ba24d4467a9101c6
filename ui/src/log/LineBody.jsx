import { memo, useLayoutEffect, useMemo, useRef } from "react";

import { frameBody } from "./format.js";
import { PIECE_CHARS, piecesOf, rowsOf } from "./pieces.js";

// The body's text metrics (.pyl-line .body): a monospace face at 11.5 px, whose
// characters are 0.6 em wide, on rows 1.6 times as high.
const CHAR_WIDTH = 11.5 * 0.6;
const ROW_HEIGHT = 11.5 * 1.6;
// Its horizontal padding.
const PADDING = 24;

// An open line's body. The web engine lays a text out as a whole, which for
// a frame of megabytes takes seconds. So a long body is cut into pieces
// that the engine lays out only while they are in view (.piece): the whole
// text is there at once, to read, select and copy, at the cost of its visible
// part. Each piece is an inline block a row wide, so the text selects and
// copies as the one text it is; a line longer than a piece (a data string of
// megabytes) goes on in the next piece on a row of its own.
function LineBody({ record }) {
  const text = useMemo(() => frameBody(record), [record]);
  const pieces = useMemo(() => (text.length > PIECE_CHARS ? piecesOf(text) : null), [text]);
  const box = useRef(null);
  // Each piece's height until laid out, guessed from the body's width before
  // the engine first decides which pieces are in view; set here rather than
  // drawn, so that the pieces are made only once.
  useLayoutEffect(() => {
    if (!pieces) return;
    const el = box.current;
    const columns = Math.floor((el.clientWidth - PADDING) / CHAR_WIDTH);
    pieces.forEach((piece, i) => {
      el.children[i].style.containIntrinsicHeight = `auto ${Math.ceil(rowsOf(piece, columns) * ROW_HEIGHT)}px`;
    });
  }, [pieces]);

  return (
    <pre className="body" ref={box}>
      {pieces === null
        ? text
        : pieces.map((piece, i) => (
            // The pieces of a body never change.
            <span key={i} className="piece">
              {piece}
            </span>
          ))}
    </pre>
  );
}

// A record never changes once logged: a new copy of it draws nothing again.
export default memo(LineBody, (before, after) => before.record.seq === after.record.seq);
