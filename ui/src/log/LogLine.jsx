import { memo, useState } from "react";

import { actionText, directionMark, frameBody, typeLabel } from "./format.js";

// One record. A record never changes once logged, so a line is drawn again
// only when another record takes its place; its body is made only while open.
function LogLine({ record, texts }) {
  const [open, setOpen] = useState(false);
  const error = record.frameType === 4;
  return (
    <details className={error ? "pyl-line err" : "pyl-line"} onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>
        <span className="ts">{texts.time}</span>
        <span className={`dir ${record.dir}`}>{directionMark(record.dir)}</span>
        <span className="act">{actionText(record)}</span>
        {record.frameType !== undefined && <span className="tname">{typeLabel(record.frameType)}</span>}
        <span className={error ? "prev badge-err" : "prev"}>{texts.preview}</span>
      </summary>
      {open && <pre className="body">{frameBody(record)}</pre>}
    </details>
  );
}

export default memo(LogLine, (before, after) => before.record.seq === after.record.seq && before.texts === after.texts);
