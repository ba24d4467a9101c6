import Modal from "../layout/Modal.jsx";
import ReportPreview from "./ReportPreview.jsx";

export default function ReportDialog({ t, text, note, email, company, status, onNote, onEmail, onCompany, onSubmit, onClose }) {
  return (
    <Modal width={560} label={t.reportTitle} onBackdrop={onClose}>
      <h2>{t.reportTitle}</h2>
      <p className="sub">{t.reportDesc}</p>
      <ReportPreview t={t} text={text} note={note} />
      <div className="pyl-field">
        <label className="pyl-label" htmlFor="report-note">
          {t.noteLabel}
        </label>
        <textarea id="report-note" className="pyl-textarea" rows={2} value={note} onChange={(e) => onNote(e.target.value)} />
      </div>
      {status === "done" ? (
        <div className="done">{t.submitted}</div>
      ) : (
        <>
          <div className="row">
            <div>
              <label className="pyl-label" htmlFor="report-email">
                {t.email}
              </label>
              <input id="report-email" type="email" className="pyl-input" value={email} onChange={(e) => onEmail(e.target.value)} />
            </div>
            <div>
              <label className="pyl-label" htmlFor="report-company">
                {t.company}
              </label>
              <input id="report-company" className="pyl-input" value={company} onChange={(e) => onCompany(e.target.value)} />
            </div>
          </div>
          <button type="button" className="pyl-btn primary block" disabled={status === "sending"} onClick={onSubmit}>
            {status === "sending" ? "…" : t.submit}
          </button>
          <button type="button" className="skip" onClick={onClose}>
            {t.skip}
          </button>
          <p className="hint">{t.submitHint}</p>
        </>
      )}
    </Modal>
  );
}
