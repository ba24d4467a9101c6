import { memo, useEffect, useLayoutEffect, useMemo, useRef } from "react";

import LogLine from "./LogLine.jsx";
import { blocksOf, FILTERS, sameRecords } from "./lines.js";

// Until a block has been drawn once, the engine takes it for one row per line.
const LINE_HEIGHT = 35;
// The newest blocks are where every new list scrolls to: they are always
// drawn, so a jump to the end never shows them blank for a frame.
const TAIL_BLOCKS = 2;

const LogBlock = memo(
  function LogBlock({ records, texts, tail }) {
    return (
      <div
        className={tail ? "pyl-log-block tail" : "pyl-log-block"}
        style={{ containIntrinsicSize: `auto ${records.length * LINE_HEIGHT}px` }}
      >
        {records.map((record) => (
          <LogLine key={record.seq} record={record} texts={texts.of(record)} />
        ))}
      </div>
    );
  },
  (before, after) =>
    before.texts === after.texts && before.tail === after.tail && sameRecords(before.records, after.records),
);

export function LogBar({ t, count, filter, onFilter }) {
  return (
    <div className="pyl-logbar">
      <h3>{t.frames}</h3>
      <span className="pyl-filter count">{count}</span>
      <span className="pyl-spacer" />
      {FILTERS.map((name) => (
        <button
          key={name}
          type="button"
          className={name === filter ? "pyl-filter on" : "pyl-filter"}
          aria-pressed={name === filter}
          onClick={() => onFilter(name)}
        >
          {t[name]}
        </button>
      ))}
    </div>
  );
}

export function SearchBox({ t, value, onChange }) {
  return (
    <input
      className="pyl-input pyl-search"
      type="search"
      placeholder={t.search}
      value={value}
      spellCheck={false}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

// Every change of the list ends at the newest line, wherever the user had
// scrolled; a change of the filter or the search leaves the position alone.
// A block drawn off screen keeps the height it had when last drawn, so the
// first jump may fall short of the real end: the blocks it lands on get their
// real height only when the engine next draws, after the frame's callbacks.
// So the jump is made again over the next few frames, unless the user has
// scrolled meanwhile.
const SETTLE_FRAMES = 4;

function useScrollToEndOn(change) {
  const scroller = useRef(null);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return undefined;
    const toEnd = () => {
      el.scrollTop = el.scrollHeight;
      return el.scrollTop;
    };
    let placed = toEnd();
    let left = SETTLE_FRAMES;
    let frame = 0;
    const settle = () => {
      if (el.scrollTop !== placed) return;
      placed = toEnd();
      left -= 1;
      if (left > 0) frame = requestAnimationFrame(settle);
    };
    frame = requestAnimationFrame(settle);
    return () => cancelAnimationFrame(frame);
  }, [change]);

  // A log read at its end stays there when its box shrinks, for instance when
  // the self-check list appears above it after the last new line.
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return undefined;
    let atEnd = true;
    const onScroll = () => {
      atEnd = el.scrollTop + el.clientHeight >= el.scrollHeight - 2;
    };
    const resized = new ResizeObserver(() => {
      if (atEnd) el.scrollTop = el.scrollHeight;
    });
    el.addEventListener("scroll", onScroll, { passive: true });
    resized.observe(el);
    return () => {
      resized.disconnect();
      el.removeEventListener("scroll", onScroll);
    };
  }, []);
  return scroller;
}

export default function FrameLog({ t, frames, shown, texts, hasSession }) {
  const scroller = useScrollToEndOn(frames);
  const blocks = useMemo(() => blocksOf(shown), [shown]);

  return (
    <div className="pyl-log" ref={scroller}>
      {shown.length === 0 ? (
        <div className="pyl-empty">{hasSession ? t.emptyFrames : t.noSession}</div>
      ) : (
        blocks.map((block, i) => (
          <LogBlock
            key={block.key}
            records={block.records}
            texts={texts}
            tail={i >= blocks.length - TAIL_BLOCKS}
          />
        ))
      )}
    </div>
  );
}
