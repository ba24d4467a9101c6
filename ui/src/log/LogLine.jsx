import { memo } from "react";

import { actionText, directionMark, typeLabel } from "./format.js";
import LineBody from "./LineBody.jsx";

// One record, a disclosure: its summary opens and closes its body. Not a
// <details>: the line comes and goes as the log scrolls, while whether it is
// open is kept by the log, which tells the line.
//
// The line is one row of the windowed list: it sits at `top` in the list and
// says where it is in the list, since the lines around it are not drawn.
function LogLine({ record, texts, open, onToggle, index, count, top, measure }) {
  const error = record.frameType === 4;
  return (
    <div
      ref={measure}
      data-index={index}
      role="listitem"
      aria-setsize={count}
      aria-posinset={index + 1}
      className={error ? "pyl-line err" : "pyl-line"}
      style={{ top }}
    >
      <div
        className="summary"
        role="button"
        tabIndex={0}
        aria-expanded={open}
        onClick={() => onToggle(record.seq)}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            onToggle(record.seq);
          }
        }}
      >
        <span className="ts">{texts.time}</span>
        <span className={`dir ${record.dir}`}>{directionMark(record.dir)}</span>
        <span className="act">{actionText(record)}</span>
        {record.frameType !== undefined && <span className="tname">{typeLabel(record.frameType)}</span>}
        <span className={error ? "prev badge-err" : "prev"}>{texts.preview}</span>
      </div>
      {open && <LineBody record={record} />}
    </div>
  );
}

// A record never changes once logged, so a line is drawn again only when it
// moves, opens or closes, or the list's length changes.
export default memo(
  LogLine,
  (before, after) =>
    before.record.seq === after.record.seq &&
    before.texts === after.texts &&
    before.open === after.open &&
    before.index === after.index &&
    before.count === after.count &&
    before.top === after.top &&
    before.onToggle === after.onToggle &&
    before.measure === after.measure,
);
