import { useEffect, useState } from "react";

// Each half of the LISTENING dot's 1.1 s beat.
export const HALF_BEAT_MS = 550;

function reducedMotion() {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

// True in the dim half of each beat while `active`.
//
// The beat is a timer, not a CSS animation. For as long as any CSS animation
// runs, WebKitGTK keeps its display link going: a 60 Hz tick in the program
// that wakes the web process every frame, even when the animation changes
// only twice a beat. That tick, not the drawing, was most of the 2 % of a
// core the window used while it waited for a charger. A timer wakes the
// engine only at the two changes of each beat.
export function useBeat(active) {
  const [dim, setDim] = useState(false);
  useEffect(() => {
    if (!active || reducedMotion()) return undefined;
    const timer = setInterval(() => setDim((was) => !was), HALF_BEAT_MS);
    return () => {
      clearInterval(timer);
      setDim(false);
    };
  }, [active]);
  return active && dim;
}
