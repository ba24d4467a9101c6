import { useMemo, useRef } from "react";

import { DerivedTexts, shownLines } from "./lines.js";

// The shown lines of the log and the per-record texts behind them. The texts
// live as long as the records do: an emptied list or another session drops them.
export function useLogView(frames, filter, search, sessionId) {
  const texts = useRef(null);
  const owner = useRef(sessionId);
  if (texts.current === null) texts.current = new DerivedTexts();
  if (owner.current !== sessionId || frames.length === 0) {
    owner.current = sessionId;
    texts.current.clear();
  }
  const shown = useMemo(() => shownLines(frames, filter, search, texts.current), [frames, filter, search]);
  return { shown, texts: texts.current };
}
