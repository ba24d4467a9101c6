import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

import { subscribe } from "../native.js";

// The page's frame list as the last "frames-updated" of the shown session
// delivered it, with the log's filter and search text.
export function useFrames() {
  const [frames, setFrames] = useState([]);
  const [filter, setFilter] = useState("all");
  const [search, setSearch] = useState("");

  // The session whose lists are taken (none: every list). It is set the moment
  // the page decides to show a session, not when that is drawn, and the
  // listener is registered once: a list that comes right behind the event
  // that brought its session is judged by that session, never dropped by a
  // listener that still knows the one shown before.
  const followed = useRef(null);
  const follow = useCallback((id) => {
    followed.current = id;
  }, []);
  useEffect(
    () =>
      subscribe("frames-updated", (payload) => {
        const id = followed.current;
        if (id === null || payload.sessionId === id) flushSync(() => setFrames(payload.frames));
      }),
    [],
  );

  // The list as drawn, for work that ends after later renders (the export).
  const drawn = useRef(frames);
  useLayoutEffect(() => {
    drawn.current = frames;
  }, [frames]);
  const latest = useCallback(() => drawn.current, []);
  const clear = useCallback(() => setFrames([]), []);

  return { frames, filter, setFilter, search, setSearch, follow, clear, latest };
}
