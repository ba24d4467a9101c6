import {
  defaultRangeExtractor,
  elementScroll,
  measureElement as measuredSize,
  observeElementOffset,
  useVirtualizer,
} from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

import LogLine from "./LogLine.jsx";
import { FILTERS, indexOfSeq, stillShown } from "./lines.js";

// Only the lines in and near the log's view are drawn; the list below them is
// one block as high as all lines together, so the scroll bar spans the whole
// list. A drawn line is measured, and the others are taken to be as high as a
// closed line, which every line is until opened.

// Where the list starts in the log: the log's top padding (.pyl-log).
const LIST_START = 4;
// A closed line's height until one has been measured.
const FIRST_GUESS = 35;
// Lines drawn beyond each edge of the view, so a short scroll shows no gap.
const OVERSCAN = 8;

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

// Which lines are open, by `seq`: kept here, since a line's row goes when it
// scrolls out of view. A line that the shown list no longer holds is closed.
function useOpenLines(shown) {
  const [open, setOpen] = useState(() => new Set());
  const [openFor, setOpenFor] = useState(shown);
  let current = open;
  if (openFor !== shown) {
    current = stillShown(open, shown);
    setOpenFor(shown);
    if (current !== open) setOpen(current);
  }
  const toggle = useCallback(
    (seq) =>
      setOpen((before) => {
        const next = new Set(before);
        if (!next.delete(seq)) next.add(seq);
        return next;
      }),
    [],
  );
  return [current, toggle];
}

// The line that has the keyboard focus stays drawn wherever the log scrolls,
// so the focus stays where the user put it.
function useFocusedLine(shown) {
  const focused = useRef({ seq: null, index: -1 });
  const rangeExtractor = useCallback(
    (range) => {
      const indexes = defaultRangeExtractor(range);
      const line = focused.current;
      if (line.seq === null || indexes.length === 0) return indexes;
      line.index = indexOfSeq(shown, line.seq, line.index);
      const first = indexes[0];
      const last = indexes[indexes.length - 1];
      if (line.index === -1 || (line.index >= first && line.index <= last)) return indexes;
      return line.index < first ? [line.index, ...indexes] : [...indexes, line.index];
    },
    [shown],
  );
  const onFocus = (e) => {
    const row = e.target.closest(".pyl-line");
    const index = Number(row?.dataset.index);
    focused.current = shown[index] ? { seq: shown[index].seq, index } : { seq: null, index: -1 };
  };
  const onBlur = () => {
    focused.current = { seq: null, index: -1 };
  };
  return { rangeExtractor, onFocus, onBlur };
}

// The virtualizer learns where the log is scrolled from its scroll events,
// which WebKit sends only with its next rendering update, a second or more
// after a jump when nothing else is drawn meanwhile: until then the lines of
// the old place stay drawn, and the new place shows none. So each of the
// virtualizer's own writes is read back at once.
function useScrollReadBack() {
  const readBack = useRef(null);
  const observeOffset = useCallback((instance, report) => {
    readBack.current = () => report(instance.scrollElement.scrollTop, false);
    const stop = observeElementOffset(instance, report);
    return () => {
      readBack.current = null;
      stop?.();
    };
  }, []);
  const scrollTo = useCallback((offset, options, instance) => {
    elementScroll(offset, options, instance);
    readBack.current?.();
  }, []);
  return { observeElementOffset: observeOffset, scrollToFn: scrollTo };
}

// Every change of the list ends at the newest line, wherever the user had
// scrolled; a change of the filter or the search leaves the position alone.
// The virtualizer keeps aiming at the end until the lines it lands on have
// been measured, unless the user scrolls meanwhile.
function useScrollToEnd(scroller, virtualizer, frames, shown) {
  const lastFrames = useRef(frames);
  const atEnd = useRef(true);
  useLayoutEffect(() => {
    if (lastFrames.current === frames) {
      virtualizer.cancelScroll();
      return;
    }
    lastFrames.current = frames;
    atEnd.current = true;
    if (shown.length > 0) virtualizer.scrollToEnd();
    // An emptied list (the clear button, a new session) forgets the heights
    // of its lines: another session numbers its records from the start again.
    else if (frames.length === 0) virtualizer.measure();
  }, [virtualizer, frames, shown]);

  // A log read at its end stays there when its box shrinks, for instance when
  // the self-check list appears above it after the last new line.
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return undefined;
    const onScroll = () => {
      atEnd.current = el.scrollTop + el.clientHeight >= el.scrollHeight - 2;
    };
    const resized = new ResizeObserver(() => {
      if (atEnd.current && el.scrollTop + el.clientHeight < el.scrollHeight - 2) virtualizer.scrollToEnd();
    });
    el.addEventListener("scroll", onScroll, { passive: true });
    resized.observe(el);
    return () => {
      resized.disconnect();
      el.removeEventListener("scroll", onScroll);
    };
  }, [scroller, virtualizer]);
}

export default function FrameLog({ t, frames, shown, texts, hasSession }) {
  const scroller = useRef(null);
  const [open, toggle] = useOpenLines(shown);
  const { rangeExtractor, onFocus, onBlur } = useFocusedLine(shown);

  // A closed line measured gives every line not yet drawn its height.
  const [lineHeight, setLineHeight] = useState(FIRST_GUESS);
  const measured = useRef(FIRST_GUESS);
  const measure = useCallback((el, entry, instance) => {
    const size = measuredSize(el, entry, instance);
    if (entry && size > 0 && size !== measured.current && !el.querySelector(":scope > .body")) {
      measured.current = size;
      setLineHeight(size);
    }
    return size;
  }, []);
  const estimateSize = useCallback(() => lineHeight, [lineHeight]);
  // A new key function lays the whole list out again, with the new height too.
  const getItemKey = useCallback((index) => shown[index].seq, [shown, lineHeight]);

  const virtualizer = useVirtualizer({
    ...useScrollReadBack(),
    count: shown.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    getItemKey,
    rangeExtractor,
    measureElement: measure,
    overscan: OVERSCAN,
    scrollMargin: LIST_START,
  });
  useScrollToEnd(scroller, virtualizer, frames, shown);

  return (
    <div className="pyl-log" ref={scroller}>
      {shown.length === 0 ? (
        <div className="pyl-empty">{hasSession ? t.emptyFrames : t.noSession}</div>
      ) : (
        <div
          className="pyl-log-list"
          role="list"
          style={{ height: virtualizer.getTotalSize() }}
          onFocus={onFocus}
          onBlur={onBlur}
        >
          {virtualizer.getVirtualItems().map((item) => {
            const record = shown[item.index];
            return (
              <LogLine
                key={item.key}
                record={record}
                texts={texts.line(record)}
                open={open.has(record.seq)}
                onToggle={toggle}
                index={item.index}
                count={shown.length}
                top={item.start - LIST_START}
                measure={virtualizer.measureElement}
              />
            );
          })}
        </div>
      )}
    </div>
  );
}
