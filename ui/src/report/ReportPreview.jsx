import { memo, useEffect, useMemo, useState } from "react";

import { blocksOf, blocksUpTo } from "./previewBlocks.js";
import { noteLine, splitAtNote } from "./reportNote.js";

// A report of a long log runs to megabytes: laid out at once, its text would
// hold the page for seconds. So the text is drawn only once the preview is
// opened, in blocks of whole lines that the engine skips while they are off
// screen, and the blocks beyond the first come over the next frames. All of
// it ends up in the block as the one run of characters it is, so selecting
// and copying it gives the report as it is.
const FIRST_CHARS = 256 * 1024;
const FRAME_CHARS = 2 * 1024 * 1024;
// The preview's line height; a block not yet drawn is taken to be one row per line.
const LINE_PX = 17.6;

const Block = memo(function Block({ text, lines }) {
  return (
    <span className="report-block" style={{ containIntrinsicSize: `auto ${Math.ceil(lines * LINE_PX)}px` }}>
      {text}
    </span>
  );
});

// How many of `blocks` are drawn: those of the first FIRST_CHARS at once, then
// FRAME_CHARS more each frame until all are there.
function useDrawnCount(blocks) {
  const [count, setCount] = useState(() => blocksUpTo(blocks, 0, FIRST_CHARS));
  useEffect(() => {
    if (count >= blocks.length) return undefined;
    const frame = requestAnimationFrame(() => setCount(blocksUpTo(blocks, count, FRAME_CHARS)));
    return () => cancelAnimationFrame(frame);
  }, [blocks, count]);
  return Math.min(count, blocks.length);
}

function PreviewText({ text, note }) {
  // The note's line is drawn on its own, so typing a note redraws only that.
  const parts = useMemo(() => splitAtNote(text), [text]);
  const blocks = useMemo(() => blocksOf(parts === null ? text : parts.head), [parts, text]);
  const drawn = useDrawnCount(blocks);
  const complete = drawn === blocks.length;
  return (
    <pre aria-busy={!complete}>
      {blocks.slice(0, drawn).map((block, i) => (
        <Block key={i} text={block.text} lines={block.lines} />
      ))}
      {complete && parts !== null && <span className="report-block note">{noteLine(parts, note)}</span>}
    </pre>
  );
}

// The disclosure starts closed each time the dialog opens; once opened, its
// text stays drawn for as long as the dialog is open.
export default function ReportPreview({ t, text, note }) {
  const [opened, setOpened] = useState(false);
  return (
    <details className="report-preview" onToggle={(e) => e.currentTarget.open && setOpened(true)}>
      <summary>{t.preview}</summary>
      {opened && <PreviewText text={text} note={note} />}
    </details>
  );
}
