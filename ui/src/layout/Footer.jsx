import { MAKER_HOST } from "../site.js";

export default function Footer({ t, appVersion, inert, onHome }) {
  return (
    <footer className="footer" inert={inert}>
      <div className="footer-group">
        <span className="footer-text">{t.badge}</span>
        <span className="footer-dot" aria-hidden="true" />
        <button type="button" className="link-btn footer-link" title={t.siteTitle} onClick={onHome}>
          {MAKER_HOST} ↗
        </button>
      </div>
      <div className="footer-group">
        <span className="footer-text">{t.webviewHint}</span>
        <span className="footer-dot" aria-hidden="true" />
        <span className="ver">v{appVersion}</span>
      </div>
    </footer>
  );
}
