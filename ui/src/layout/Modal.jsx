import { useRef } from "react";

// A dialog over the whole window. `onBackdrop` runs for a click on the
// backdrop itself, never for one inside the dialog. The press and the release
// must both fall on the backdrop: the engine sends a click to the element
// that holds both ends, so a selection dragged out of the dialog and let go
// beside it would otherwise count as a click on the backdrop.
export default function Modal({ width, onBackdrop, label, children }) {
  const ends = useRef({ down: false, up: false });
  const onMask = (e) => e.target === e.currentTarget;
  return (
    <div
      className="modal-mask"
      onPointerDown={(e) => {
        ends.current = { down: onMask(e), up: false };
      }}
      onPointerUp={(e) => {
        ends.current.up = onMask(e);
      }}
      onClick={(e) => {
        const { down, up } = ends.current;
        ends.current = { down: false, up: false };
        if (down && up && onMask(e)) onBackdrop?.();
      }}
    >
      <div className="modal" role="dialog" aria-modal="true" aria-label={label} style={{ width }}>
        {children}
      </div>
    </div>
  );
}
