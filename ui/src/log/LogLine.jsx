import { memo, useState } from "react";

import { actionText, directionMark, frameBody, typeLabel } from "./format.js";

// One record, a disclosure: its summary opens and closes its body. Not a
// <details>: each of those carries a shadow tree of its own, and with tens of
// thousands of lines the engine's style pass over them alone costs more than
// the whole rest of a new line.
//
// A record never changes once logged, so a line is drawn again only when
// another record takes its place; its body is made only while open.
function LogLine({ record, texts }) {
  const [open, setOpen] = useState(false);
  const toggle = () => setOpen((was) => !was);
  const error = record.frameType === 4;
  return (
    <div className={error ? "pyl-line err" : "pyl-line"}>
      <div
        className="summary"
        role="button"
        tabIndex={0}
        aria-expanded={open}
        onClick={toggle}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            toggle();
          }
        }}
      >
        <span className="ts">{texts.time}</span>
        <span className={`dir ${record.dir}`}>{directionMark(record.dir)}</span>
        <span className="act">{actionText(record)}</span>
        {record.frameType !== undefined && <span className="tname">{typeLabel(record.frameType)}</span>}
        <span className={error ? "prev badge-err" : "prev"}>{texts.preview}</span>
      </div>
      {open && <pre className="body">{frameBody(record)}</pre>}
    </div>
  );
}

export default memo(LogLine, (before, after) => before.record.seq === after.record.seq && before.texts === after.texts);
