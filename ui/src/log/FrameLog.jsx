import { useLayoutEffect, useRef } from "react";

import LogLine from "./LogLine.jsx";
import { FILTERS } from "./lines.js";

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
export default function FrameLog({ t, frames, shown, texts, hasSession }) {
  const scroller = useRef(null);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [frames]);

  return (
    <div className="pyl-log" ref={scroller}>
      {shown.length === 0 ? (
        <div className="pyl-empty">{hasSession ? t.emptyFrames : t.noSession}</div>
      ) : (
        shown.map((record) => <LogLine key={record.seq} record={record} texts={texts.of(record)} />)
      )}
    </div>
  );
}
