// The work card's toolbar: smoke test, clear, export and report, then the
// search box (`children`) at the far end.
export default function Toolbar({ t, session, busy, hasFrames, onSmoke, onClear, onExport, onReport, children }) {
  return (
    <div className="pyl-toolbar">
      <button type="button" className="pyl-btn primary sm" title={t.smokeHint} disabled={!session || busy} onClick={onSmoke}>
        {t.smoke}
      </button>
      <button type="button" className="pyl-btn sm" disabled={!hasFrames} onClick={onClear}>
        {t.clear}
      </button>
      <button type="button" className="pyl-btn sm" disabled={!hasFrames} onClick={onExport}>
        {t.export}
      </button>
      <button type="button" className="pyl-btn accent sm" disabled={!session} onClick={onReport}>
        {t.report}
      </button>
      <span className="pyl-spacer" />
      {children}
    </div>
  );
}
