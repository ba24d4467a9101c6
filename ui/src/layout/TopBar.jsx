import logoUrl from "../assets/logo.png";

function onActivate(fn) {
  return (e) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      fn();
    }
  };
}

export function TopBar({ t, lang, inert, onHome, onCheckUpdate, onToggleLang }) {
  return (
    <header className="topbar" inert={inert}>
      <div
        className="brand brand-link"
        role="button"
        tabIndex={0}
        title={t.siteTitle}
        onClick={onHome}
        onKeyDown={onActivate(onHome)}
      >
        <img src={logoUrl} alt="Brenwick" width="34" height="34" />
        <div className="brand-text">
          <div className="brand-name">{t.title}</div>
          <div className="brand-sub">Brenwick</div>
        </div>
      </div>
      <div className="topbar-right">
        <button type="button" className="link-btn" title={t.siteTitle} onClick={onHome}>
          {t.site} ↗
        </button>
        <button type="button" className="link-btn" onClick={onCheckUpdate}>
          {t.checkUpdate}
        </button>
        <span className="topbar-sep" aria-hidden="true" />
        <button type="button" className="link-btn lang-toggle" onClick={onToggleLang}>
          {lang === "zh" ? "EN" : "中文"}
        </button>
      </div>
    </header>
  );
}

export function Banner({ t, inert }) {
  return (
    <div className="boundary" inert={inert}>
      {t.boundary}
    </div>
  );
}
