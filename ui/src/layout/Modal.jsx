// A dialog over the whole window. `onBackdrop` runs for a click on the
// backdrop itself, never for one inside the dialog.
export default function Modal({ width, onBackdrop, label, children }) {
  return (
    <div
      className="modal-mask"
      onClick={(e) => {
        if (e.target === e.currentTarget) onBackdrop?.();
      }}
    >
      <div className="modal" role="dialog" aria-modal="true" aria-label={label} style={{ width }}>
        {children}
      </div>
    </div>
  );
}
