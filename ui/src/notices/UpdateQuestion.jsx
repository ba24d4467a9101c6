import { pick } from "../i18n/lang.js";
import Modal from "../layout/Modal.jsx";

// The yes/no question of the update check, drawn by the page so that it looks
// and behaves the same in every engine. A click beside it counts as no.
export default function UpdateQuestion({ t, lang, onYes, onNo }) {
  return (
    <Modal width={520} label={t.updateFound} onBackdrop={onNo}>
      <h2>{t.updateFound}</h2>
      <div className="modal-actions">
        <button type="button" className="pyl-btn" onClick={onNo}>
          {pick(lang, "暂不", "Not now")}
        </button>
        <button type="button" className="pyl-btn primary" onClick={onYes}>
          {pick(lang, "前往下载", "Download")}
        </button>
      </div>
    </Modal>
  );
}
