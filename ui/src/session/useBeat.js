import { useEffect } from "react";

// Each half of the LISTENING dot's 1.1 s beat.
export const HALF_BEAT_MS = 550;

const PULSING = ".pyl-pill.connecting";

function reducedMotion() {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

// While `active`, the pulsing pills inside `box` take the class "dim" in the
// second half of each beat, all in step.
//
// The beat is a timer, not a CSS animation. For as long as any CSS animation
// runs, WebKitGTK keeps its display link going: a 60 Hz tick in the program
// that wakes the web process every frame, even when the animation changes
// only twice a beat. That tick, not the drawing, was most of what the window
// spent while it waited for a charger. The timer sets the class itself rather
// than through a render: React's work, run this rarely, never gets past the
// engine's slowest tier, and cost as much as the drawing.
export function useBeat(box, active) {
  useEffect(() => {
    const el = box.current;
    if (!active || !el || reducedMotion()) return undefined;
    let dim = false;
    const timer = setInterval(() => {
      dim = !dim;
      for (const pill of el.querySelectorAll(PULSING)) pill.classList.toggle("dim", dim);
    }, HALF_BEAT_MS);
    return () => {
      clearInterval(timer);
      for (const pill of el.querySelectorAll(".pyl-pill.dim")) pill.classList.remove("dim");
    };
  }, [box, active]);
}
