import { useCallback, useEffect, useRef, useState } from "react";

export const TOAST_MS = 3200;

// The notice at the bottom of the window. A newer notice replaces the shown
// one and gets its own full time: the older one's timer no longer clears it.
export function useToast() {
  const [text, setText] = useState("");
  const timer = useRef(null);

  const showToast = useCallback((next) => {
    clearTimeout(timer.current);
    setText(next);
    timer.current = setTimeout(() => setText(""), TOAST_MS);
  }, []);

  useEffect(() => () => clearTimeout(timer.current), []);
  return [text, showToast];
}
